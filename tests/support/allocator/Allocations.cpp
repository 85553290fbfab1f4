// Replaces every form of the global operator new and delete of the test program, so that whatever
// any library allocates is released by the matching function (the sanitizer checks that).
#include "tests/support/allocator/Allocations.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace {

// Constant-initialized, so the operators work even for allocations made by constructors of other
// static objects. SIZE_MAX stands for no limit.
std::atomic<size_t> failFrom{SIZE_MAX};
// Runs on over the whole program and is not reset by a new FailingAllocations, so a test compares
// values from before and after.
std::atomic<size_t> refused{0};
std::atomic<bool> counting{false};
std::atomic<size_t> countedBytes{0};
std::atomic<size_t> largest{0};

void Count(std::size_t size) {
  countedBytes.fetch_add(size, std::memory_order_relaxed);
  size_t seen = largest.load(std::memory_order_relaxed);
  // A failed exchange reloads `seen`, so the loop ends once another thread has stored something as
  // large. With size 100 and seen 40, if another thread stores 120 first, seen becomes 120 and 120
  // stays.
  while (size > seen && !largest.compare_exchange_weak(seen, size, std::memory_order_relaxed)) {
  }
}

void* Allocate(std::size_t size, std::size_t alignment) {
  // Counted ahead of the limit, so a refused request adds to the bytes too.
  if (counting.load(std::memory_order_relaxed)) Count(size);
  if (size >= failFrom.load(std::memory_order_relaxed)) {
    ++refused;
    return nullptr;
  }
  // malloc(0) may return null, which AllocateOrThrow would take for a failure.
  if (size == 0) size = 1;
  // The forms without an alignment pass 0 and so end here.
  if (alignment <= alignof(std::max_align_t)) return std::malloc(size);
  // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 100 bytes at 64
  // become 128.
  return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  if (void* memory = Allocate(size, alignment)) return memory;
  throw std::bad_alloc();
}

}  // namespace

FailingAllocations::FailingAllocations(size_t fromBytes) {
  failFrom = fromBytes;
}

FailingAllocations::~FailingAllocations() {
  // Lifts the limit altogether instead of restoring an earlier one, so these objects must not be
  // nested.
  failFrom = SIZE_MAX;
}

size_t FailingAllocations::Refused() {
  return refused;
}

AllocationCount::AllocationCount() {
  countedBytes = 0;
  largest = 0;
  // Switched on last, so that counting starts from zeroed totals.
  counting = true;
}

AllocationCount::~AllocationCount() {
  // The totals stay readable until the next AllocationCount clears them.
  counting = false;
}

size_t AllocationCount::Bytes() {
  return countedBytes;
}

size_t AllocationCount::Largest() {
  return largest;
}

void* operator new(std::size_t size) {
  return AllocateOrThrow(size, 0);
}
void* operator new[](std::size_t size) {
  return AllocateOrThrow(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
// The nothrow forms hand a refusal back as null.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, 0);
}
void* operator new(std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment, const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}

// free takes memory from both malloc and aligned_alloc, and ignores null, so every delete form can
// be the same.
void operator delete(void* memory) noexcept {
  std::free(memory);
}
void operator delete[](void* memory) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::size_t, std::align_val_t) noexcept {
  std::free(memory);
}
// Called when a constructor throws inside a nothrow new expression.
void operator delete(void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete(void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
void operator delete[](void* memory, std::align_val_t, const std::nothrow_t&) noexcept {
  std::free(memory);
}
