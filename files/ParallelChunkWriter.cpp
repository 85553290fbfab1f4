#include "files/ParallelChunkWriter.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <vector>

#include "base/ParallelLoop.h"

namespace {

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

void FormatChunks(Ring& ring) {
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
  threads = LoopThreads(chunkCount, threads == 0 ? kDefaultFormattingThreads : threads);
  std::vector<Ring::Slot> slots = ReserveSlots(threads <= 1 ? 1 : ChunkBuffersFor(threads), chunkBytes);
  if (slots.empty()) throw std::bad_alloc();
  threads = std::min<unsigned>(threads, static_cast<unsigned>(slots.size() / 2));
  if (threads <= 1) return WriteOnThisThread(sink, chunkCount, slots.front().bytes, format);
  slots.resize(ChunkBuffersFor(threads));

  Ring ring(slots, chunkCount, format);
  auto formatChunks = [&ring] { FormatChunks(ring); };
  WorkerThreads formatters(threads);
  {
    std::lock_guard lock(ring.mutex);
    while (ring.formatters < threads && formatters.Start(formatChunks)) ++ring.formatters;  // or fewer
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
  formatters.Join();
  if (thrown) std::rethrow_exception(thrown);
  return written;
}

bool WriteChunksInOrder(ByteSink& sink, size_t chunkCount, unsigned threads,
                        const std::function<void(size_t chunk, std::string& out)>& format) {
  return WriteChunksInOrder(sink, chunkCount, threads, kDefaultChunkBytes, format);
}
