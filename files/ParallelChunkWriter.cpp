#include "files/ParallelChunkWriter.h"

#include <condition_variable>
#include <exception>
#include <mutex>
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

// Chunk c is formatted into slot c % slots.size(); a worker takes chunk c only once chunk c - slots.size()
// has been written, so a slot is never refilled before the writer is done with it.
struct Pipeline {
  struct Slot {
    std::string bytes;
    bool ready = false;
  };

  explicit Pipeline(size_t slotCount) : slots(slotCount) {}

  std::mutex mutex;
  std::condition_variable slotFreed;   // workers wait for room
  std::condition_variable chunkReady;  // the writer waits for the next chunk
  std::vector<Slot> slots;
  size_t nextToFormat = 0;
  size_t nextToWrite = 0;
  bool stopped = false;  // the sink failed or format threw
  std::exception_ptr thrown;
};

void FormatChunks(Pipeline& pipeline, size_t chunkCount,
                  const std::function<void(size_t chunk, std::string& out)>& format) {
  for (;;) {
    size_t chunk;
    {
      std::unique_lock lock(pipeline.mutex);
      pipeline.slotFreed.wait(lock, [&] {
        return pipeline.stopped || pipeline.nextToFormat >= chunkCount ||
               pipeline.nextToFormat < pipeline.nextToWrite + pipeline.slots.size();
      });
      if (pipeline.stopped || pipeline.nextToFormat >= chunkCount) return;
      chunk = pipeline.nextToFormat++;
    }
    Pipeline::Slot& slot = pipeline.slots[chunk % pipeline.slots.size()];
    try {
      slot.bytes.clear();
      format(chunk, slot.bytes);
    } catch (...) {
      std::lock_guard lock(pipeline.mutex);
      if (!pipeline.thrown) pipeline.thrown = std::current_exception();
      pipeline.stopped = true;
      pipeline.chunkReady.notify_all();
      pipeline.slotFreed.notify_all();
      return;
    }
    std::lock_guard lock(pipeline.mutex);
    slot.ready = true;
    pipeline.chunkReady.notify_all();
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

  Pipeline pipeline(ChunkBuffersFor(threads));
  std::vector<std::thread> workers;
  workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers.emplace_back(FormatChunks, std::ref(pipeline), chunkCount, std::cref(format));
    } catch (const std::system_error&) {
      break;  // the machine gave fewer threads: go on with those started
    }
  }
  if (workers.empty()) return WriteOnThisThread(sink, chunkCount, format);

  bool written = true;
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) {
    Pipeline::Slot& slot = pipeline.slots[chunk % pipeline.slots.size()];
    {
      std::unique_lock lock(pipeline.mutex);
      pipeline.chunkReady.wait(lock, [&] { return slot.ready || pipeline.thrown; });
      if (pipeline.thrown) break;
    }
    written = sink.Write(slot.bytes.data(), slot.bytes.size());
    std::lock_guard lock(pipeline.mutex);
    slot.ready = false;
    ++pipeline.nextToWrite;
    if (!written) pipeline.stopped = true;
    pipeline.slotFreed.notify_all();
    if (!written) break;
  }
  {
    std::lock_guard lock(pipeline.mutex);
    pipeline.stopped = true;
    pipeline.slotFreed.notify_all();
  }
  for (std::thread& worker : workers) worker.join();
  if (pipeline.thrown) std::rethrow_exception(pipeline.thrown);
  return written;
}
