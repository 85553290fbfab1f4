#include "files/ParallelChunkWriter.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

namespace {

unsigned ThreadsFor(unsigned threads) {
  if (threads != 0) return threads;
  const unsigned machine = std::thread::hardware_concurrency();
  return machine == 0 ? 1 : machine;
}

bool WriteOnThisThread(ByteSink& sink, size_t chunkCount,
                       const std::function<void(size_t chunk, std::string& out)>& format) {
  std::string buffer;
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    buffer.clear();
    format(chunk, buffer);
    if (!sink.Write(buffer.data(), buffer.size())) return false;
  }
  return true;
}

// Threads format chunks into a ring of 2 x threads slots; chunk c goes to slot c % slots, taken only
// once chunk c - slots is written. Whoever finishes a chunk and finds no thread writing becomes the
// writer and writes every chunk that is ready, in order. No thread ever waits for another to wake
// it: on a busy or virtual machine a wake-up costs more than writing a chunk, and with many threads
// the wake-ups fight over the scheduler's locks. A thread that finds the ring full (the sink is
// slower than the formatting) naps for about the time a chunk takes to write and looks again.
struct Ring {
  struct Slot {
    std::string bytes;
    std::atomic<bool> ready = false;
  };

  explicit Ring(size_t slotCount) : slots(slotCount) {}

  std::vector<Slot> slots;
  std::atomic<size_t> nextToFormat = 0;
  std::atomic<size_t> nextToWrite = 0;
  std::atomic<bool> writing = false;  // one thread holds the writer's part at a time
  std::atomic<bool> stopped = false;  // the sink failed or format threw
  std::atomic<bool> sinkFailed = false;
  std::mutex mutex;
  std::exception_ptr thrown;  // under mutex

  Slot& SlotOf(size_t chunk) { return slots[chunk % slots.size()]; }
};

// Writes the ready chunks in order while no other thread does. A chunk made ready while its writer
// was letting go is seen by the check after the release, so none is left behind.
void WriteReadyChunks(Ring& ring, ByteSink& sink, size_t chunkCount) {
  for (;;) {
    if (ring.writing.exchange(true)) return;  // the thread writing will see our chunk
    for (size_t chunk = ring.nextToWrite; chunk < chunkCount && !ring.stopped; ++chunk) {
      Ring::Slot& slot = ring.SlotOf(chunk);
      if (!slot.ready) break;
      if (!sink.Write(slot.bytes.data(), slot.bytes.size())) {
        ring.sinkFailed = true;
        ring.stopped = true;
        break;
      }
      slot.ready = false;
      ring.nextToWrite = chunk + 1;
    }
    ring.writing = false;
    const size_t next = ring.nextToWrite;
    if (ring.stopped || next >= chunkCount || !ring.SlotOf(next).ready) return;
  }
}

// The next chunk to format, once its slot is free; nothing when all are taken or the work stopped.
std::optional<size_t> ClaimChunk(Ring& ring, size_t chunkCount) {
  size_t chunk = ring.nextToFormat;
  for (;;) {
    if (ring.stopped || chunk >= chunkCount) return std::nullopt;
    if (chunk >= ring.nextToWrite + ring.slots.size()) {
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      chunk = ring.nextToFormat;
      continue;
    }
    if (ring.nextToFormat.compare_exchange_weak(chunk, chunk + 1)) return chunk;
  }
}

void FormatAndWrite(Ring& ring, ByteSink& sink, size_t chunkCount,
                    const std::function<void(size_t chunk, std::string& out)>& format) {
  while (const std::optional<size_t> chunk = ClaimChunk(ring, chunkCount)) {
    Ring::Slot& slot = ring.SlotOf(*chunk);
    try {
      slot.bytes.clear();
      format(*chunk, slot.bytes);
    } catch (...) {
      std::lock_guard lock(ring.mutex);
      if (!ring.thrown) ring.thrown = std::current_exception();
      ring.stopped = true;
      return;
    }
    slot.ready = true;
    WriteReadyChunks(ring, sink, chunkCount);
  }
}

}  // namespace

size_t ChunkBuffersFor(unsigned threads) {
  return 2 * static_cast<size_t>(ThreadsFor(threads));
}

bool WriteChunksInOrder(ByteSink& sink, size_t chunkCount, unsigned threads,
                        const std::function<void(size_t chunk, std::string& out)>& format) {
  threads = ThreadsFor(threads);
  if (threads == 1 || chunkCount <= 1) return WriteOnThisThread(sink, chunkCount, format);

  Ring ring(ChunkBuffersFor(threads));
  std::vector<std::thread> helpers;
  helpers.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      helpers.emplace_back(FormatAndWrite, std::ref(ring), std::ref(sink), chunkCount, std::cref(format));
    } catch (const std::system_error&) {
      break;  // the machine gave fewer threads: go on with those started
    }
  }
  FormatAndWrite(ring, sink, chunkCount, format);  // this thread takes its share too
  for (std::thread& helper : helpers) helper.join();
  if (ring.thrown) std::rethrow_exception(ring.thrown);
  return !ring.sinkFailed;
}

void ForEachChunk(size_t chunkCount, unsigned threads, const std::function<void(size_t chunk)>& work) {
  threads = ThreadsFor(threads);
  if (threads == 1 || chunkCount <= 1) {
    for (size_t chunk = 0; chunk < chunkCount; ++chunk) work(chunk);
    return;
  }
  std::atomic<size_t> next = 0;
  std::mutex mutex;
  std::exception_ptr thrown;
  const auto run = [&] {
    try {
      for (size_t chunk; (chunk = next.fetch_add(1)) < chunkCount;) work(chunk);
    } catch (...) {
      next = chunkCount;  // the others stop at their next chunk
      std::lock_guard lock(mutex);
      if (!thrown) thrown = std::current_exception();
    }
  };
  std::vector<std::thread> workers;
  workers.reserve(threads - 1);
  for (unsigned i = 1; i < threads; ++i) {
    try {
      workers.emplace_back(run);
    } catch (const std::system_error&) {
      break;  // the machine gave fewer threads: go on with those started
    }
  }
  run();  // this thread takes its share too
  for (std::thread& worker : workers) worker.join();
  if (thrown) std::rethrow_exception(thrown);
}
