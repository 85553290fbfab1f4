#include "files/ParallelChunkWriter.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

namespace {

// A formatting thread runs short, shallow calls: a small stack keeps each thread's share of the
// address space small under a memory limit.
constexpr size_t kThreadStackBytes = 512 * 1024;

unsigned MachineThreads() {
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : machine;
}

// Starts a thread running run(argument) with the small stack; false when the system gives none.
bool StartThread(pthread_t& id, void* (*run)(void*), void* argument) {
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kThreadStackBytes);
  const bool started = pthread_create(&id, &attributes, run, argument) == 0;
  pthread_attr_destroy(&attributes);
  return started;
}

bool WriteOnThisThread(ByteSink& sink, size_t chunkCount, std::string& buffer,
                       const std::function<void(size_t chunk, std::string& out)>& format) {
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    buffer.clear();
    format(chunk, buffer);
    if (!sink.Write(buffer.data(), buffer.size())) return false;
    sink.ChunksWritten(chunk + 1, chunkCount);
  }
  return true;
}

// Formatting threads fill a ring of slots; chunk c goes to slot c % slots, taken only once chunk
// c - slots is written. This thread writes the chunks in order, each as soon as it is ready, and
// sleeps only while the chunk it needs next is still being formatted. Everything shared is under
// one lock, taken a few times a chunk (a chunk takes far longer to format than a lock costs).
struct Ring {
  enum class State { kFree, kReady, kFailed };
  struct Slot {
    std::string bytes;
    State state = State::kFree;
  };

  Ring(std::vector<Slot>& slots, size_t chunkCount,
       const std::function<void(size_t chunk, std::string& out)>& format)
      : slots(slots), chunkCount(chunkCount), format(format) {}

  Slot& SlotOf(size_t chunk) { return slots[chunk % slots.size()]; }

  std::vector<Slot>& slots;
  const size_t chunkCount;
  const std::function<void(size_t chunk, std::string& out)>& format;

  std::mutex mutex;
  std::condition_variable chunkReady;  // the writer waits here
  std::condition_variable slotFree;    // formatting threads wait here
  size_t nextToFormat = 0;
  size_t nextToWrite = 0;
  unsigned formatters = 0;  // formatting threads still running
  unsigned formattersWaiting = 0;
  bool writerWaiting = false;
  bool stopped = false;
};

void* FormatChunks(void* argument) {
  Ring& ring = *static_cast<Ring*>(argument);
  std::unique_lock lock(ring.mutex);
  for (;;) {
    while (!ring.stopped && ring.nextToFormat < ring.chunkCount &&
           ring.nextToFormat >= ring.nextToWrite + ring.slots.size()) {
      ++ring.formattersWaiting;
      ring.slotFree.wait(lock);
      --ring.formattersWaiting;
    }
    if (ring.stopped || ring.nextToFormat >= ring.chunkCount) break;
    const size_t chunk = ring.nextToFormat++;
    Ring::Slot& slot = ring.SlotOf(chunk);
    lock.unlock();
    bool formatted = true;
    try {
      slot.bytes.clear();
      ring.format(chunk, slot.bytes);
    } catch (...) {
      formatted = false;  // the writer formats this chunk again on its own thread
    }
    lock.lock();
    slot.state = formatted ? Ring::State::kReady : Ring::State::kFailed;
    if (chunk == ring.nextToWrite && ring.writerWaiting) ring.chunkReady.notify_one();
    if (!formatted) break;
  }
  --ring.formatters;
  if (ring.writerWaiting) ring.chunkReady.notify_one();  // it may have to take over the rest
  return nullptr;
}

// The writer's part, on the calling thread. False when the sink failed; format's exception when
// a chunk failed here too.
bool WriteInOrder(Ring& ring, ByteSink& sink) {
  std::unique_lock lock(ring.mutex);
  while (ring.nextToWrite < ring.chunkCount) {
    const size_t chunk = ring.nextToWrite;
    Ring::Slot& slot = ring.SlotOf(chunk);
    bool formatHere = false;
    for (;;) {
      if (slot.state == Ring::State::kReady) break;
      if (slot.state == Ring::State::kFailed) {
        formatHere = true;
        break;
      }
      if (ring.formatters == 0 && ring.nextToFormat == chunk) {
        ++ring.nextToFormat;  // no thread left to format it
        formatHere = true;
        break;
      }
      ring.writerWaiting = true;
      ring.chunkReady.wait(lock);
      ring.writerWaiting = false;
    }
    lock.unlock();
    if (formatHere) {
      slot.bytes.clear();
      ring.format(chunk, slot.bytes);
    }
    const bool written = sink.Write(slot.bytes.data(), slot.bytes.size());
    if (written) sink.ChunksWritten(chunk + 1, ring.chunkCount);  // outside the lock: it may print
    lock.lock();
    if (!written) return false;
    slot.state = Ring::State::kFree;
    ++ring.nextToWrite;
    if (ring.formattersWaiting > 0) ring.slotFree.notify_one();
  }
  return true;
}

// Up to count buffers reserved at bytes each; fewer when memory runs out, none only when not even
// one can be had.
std::vector<Ring::Slot> ReserveSlots(size_t count, size_t bytes) {
  std::vector<Ring::Slot> slots;
  try {
    slots.reserve(count);
    while (slots.size() < count) {
      slots.emplace_back();
      slots.back().bytes.reserve(bytes);
    }
  } catch (const std::bad_alloc&) {
    if (!slots.empty() && slots.back().bytes.capacity() < bytes) slots.pop_back();
  }
  return slots;
}

}  // namespace

size_t ChunkBuffersFor(unsigned threads) {
  return 2 * static_cast<size_t>(threads == 0 ? kDefaultFormattingThreads : threads);
}

bool WriteChunksInOrder(ByteSink& sink, size_t chunkCount, unsigned threads, size_t chunkBytes,
                        const std::function<void(size_t chunk, std::string& out)>& format) {
  if (threads == 0) threads = kDefaultFormattingThreads;
  threads = static_cast<unsigned>(std::min<size_t>({threads, MachineThreads(), chunkCount}));
  std::vector<Ring::Slot> slots = ReserveSlots(threads <= 1 ? 1 : ChunkBuffersFor(threads), chunkBytes);
  if (slots.empty()) throw std::bad_alloc();
  threads = std::min<unsigned>(threads, static_cast<unsigned>(slots.size() / 2));
  if (threads <= 1) return WriteOnThisThread(sink, chunkCount, slots.front().bytes, format);
  slots.resize(ChunkBuffersFor(threads));

  Ring ring(slots, chunkCount, format);
  std::vector<pthread_t> formatters(threads);
  unsigned started = 0;
  {
    std::lock_guard lock(ring.mutex);
    for (; started < threads; ++started) {
      if (!StartThread(formatters[started], FormatChunks, &ring)) break;  // fewer threads format
      ++ring.formatters;
    }
  }
  bool written = false;
  std::exception_ptr thrown;
  try {
    written = WriteInOrder(ring, sink);
  } catch (...) {
    thrown = std::current_exception();
  }
  {
    std::lock_guard lock(ring.mutex);
    ring.stopped = true;
    ring.slotFree.notify_all();
  }
  for (unsigned i = 0; i < started; ++i) pthread_join(formatters[i], nullptr);
  if (thrown) std::rethrow_exception(thrown);
  return written;
}

bool WriteChunksInOrder(ByteSink& sink, size_t chunkCount, unsigned threads,
                        const std::function<void(size_t chunk, std::string& out)>& format) {
  return WriteChunksInOrder(sink, chunkCount, threads, kDefaultChunkBytes, format);
}

namespace {

struct SharedWork {
  SharedWork(const std::function<void(size_t chunk)>& work, size_t chunkCount)
      : work(work), chunkCount(chunkCount) {}

  const std::function<void(size_t chunk)>& work;
  size_t chunkCount;
  std::atomic<size_t> next = 0;
  std::mutex mutex;
  std::exception_ptr thrown;  // under mutex
};

void* RunWork(void* argument) {
  SharedWork& shared = *static_cast<SharedWork*>(argument);
  try {
    for (size_t chunk; (chunk = shared.next.fetch_add(1)) < shared.chunkCount;) shared.work(chunk);
  } catch (...) {
    shared.next = shared.chunkCount;  // the others stop at their next chunk
    std::lock_guard lock(shared.mutex);
    if (!shared.thrown) shared.thrown = std::current_exception();
  }
  return nullptr;
}

}  // namespace

void ForEachChunk(size_t chunkCount, unsigned threads, const std::function<void(size_t chunk)>& work) {
  if (threads == 0) threads = MachineThreads();
  threads = static_cast<unsigned>(std::min<size_t>({threads, MachineThreads(), chunkCount}));
  if (threads <= 1) {
    for (size_t chunk = 0; chunk < chunkCount; ++chunk) work(chunk);
    return;
  }
  SharedWork shared(work, chunkCount);
  std::vector<pthread_t> workers(threads - 1);
  unsigned started = 0;
  while (started < workers.size() && StartThread(workers[started], RunWork, &shared)) ++started;
  RunWork(&shared);  // this thread takes its share too
  for (unsigned i = 0; i < started; ++i) pthread_join(workers[i], nullptr);
  if (shared.thrown) std::rethrow_exception(shared.thrown);
}
