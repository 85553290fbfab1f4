#pragma once
// The test program's own operator new and delete, for the tests that watch what code allocates. Only
// the programs that link scarpwork_test_allocator have them (once each); unwatched, they are malloc.

#include <cstddef>

// While a FailingAllocations lives, every operator new of `fromBytes` or more throws std::bad_alloc,
// as when memory runs out; smaller ones go on working.
class FailingAllocations {
 public:
  explicit FailingAllocations(size_t fromBytes);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many allocations were refused so far.
  static size_t Refused();
};

// While an AllocationCount lives, the bytes that every operator new of any thread asks for are
// counted, in all and the largest single one. One at a time.
class AllocationCount {
 public:
  AllocationCount();
  ~AllocationCount();
  AllocationCount(const AllocationCount&) = delete;
  AllocationCount& operator=(const AllocationCount&) = delete;

  static size_t Bytes();
  static size_t Largest();
};
