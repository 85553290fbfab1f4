#include "files/ParallelChunkWriter.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/ScopedMachineThreads.h"

namespace {

// Records the bytes; fails every write from the failAt-th on (counting from 0).
class RecordingSink final : public ByteSink {
 public:
  // The default is out of reach, so such a sink accepts every write.
  explicit RecordingSink(size_t failAt = SIZE_MAX) : failAt_(failAt) {}
  bool Write(const void* data, size_t size) override {
    // The refused write is counted too: with failAt 10, writes 0 to 9 are stored and writes ends
    // at 11 if nothing follows the refusal.
    if (writes++ >= failAt_) return false;
    bytes.append(static_cast<const char*>(data), size);
    if (onWrite) onWrite();
    return true;
  }
  // Each report must follow its chunk's write and count up by one.
  void ChunksWritten(size_t written, size_t total) override {
    // Write has already raised writes, so a report made before its write, or after the next one,
    // differs from it. A repeated or skipped report fails the second test.
    if (written != writes || written != reported + 1) progressFaults++;
    reported = written;
    reportedTotal = total;
  }
  std::string bytes;
  size_t writes = 0;
  size_t reported = 0, reportedTotal = 0, progressFaults = 0;
  std::function<void()> onWrite;

 private:
  size_t failAt_;
};

// Expected(3) is "0;1;2;" and Expected(0) is empty.
std::string Expected(size_t chunkCount) {
  std::string text;
  for (size_t chunk = 0; chunk < chunkCount; ++chunk) text += std::to_string(chunk) + ";";
  return text;
}

// Chunks take uneven times, so a pool that wrote them as they finish would write them out of order.
void SlowUnevenChunk(size_t chunk, std::string& out) {
  // The text below is appended, so leftovers in a reused buffer would end up in the output.
  EXPECT_TRUE(out.empty());
  // Chunk 7 sleeps 200 + 2 * 100 = 400 microseconds and chunk 14 sleeps 600, while the chunks
  // between them don't sleep.
  if (chunk % 7 == 0) std::this_thread::sleep_for(std::chrono::microseconds(200 + chunk % 5 * 100));
  out += std::to_string(chunk);
  out += ';';
}

TEST(ParallelChunkWriter, WritesEveryChunkOnceInOrder) {
  for (unsigned threads : {1u, 2u, 8u, 0u}) {
    for (size_t chunkCount : {size_t{0}, size_t{1}, size_t{3}, size_t{500}}) {
      RecordingSink sink;
      EXPECT_TRUE(WriteChunksInOrder(sink, chunkCount, threads, SlowUnevenChunk));
      EXPECT_EQ(sink.bytes, Expected(chunkCount)) << threads << " threads, " << chunkCount << " chunks";
      EXPECT_EQ(sink.writes, chunkCount);
      EXPECT_EQ(sink.reported, chunkCount);
      if (chunkCount > 0) {
        EXPECT_EQ(sink.reportedTotal, chunkCount);
      }
      EXPECT_EQ(sink.progressFaults, 0u);
    }
  }
}

TEST(ParallelChunkWriter, KeepsABoundedNumberOfChunksAlive) {
  const ScopedMachineThreads machine(16);  // formatting threads on any machine
  for (unsigned threads : {2u, 4u, 16u}) {
    std::atomic<size_t> alive = 0, mostAlive = 0;
    RecordingSink sink;
    sink.onWrite = [&] {
      --alive;
      std::this_thread::sleep_for(std::chrono::microseconds(50));  // a slow disk: formatting runs ahead
    };
    const bool written = WriteChunksInOrder(sink, 2000, threads, [&](size_t chunk, std::string& out) {
      const size_t now = ++alive;
      for (size_t most = mostAlive; now > most && !mostAlive.compare_exchange_weak(most, now);) {
      }
      out = std::to_string(chunk) + ";";
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(sink.bytes, Expected(2000));
    EXPECT_LE(mostAlive.load(), ChunkBuffersFor(threads)) << threads << " threads";
    EXPECT_GE(mostAlive.load(), size_t{2}) << "no chunk was formatted ahead of the writer";
  }
}

TEST(ParallelChunkWriter, StopsSoonAfterTheSinkFails) {
  for (unsigned threads : {1u, 3u, 8u}) {
    std::atomic<size_t> formatted = 0;
    RecordingSink sink(/*failAt=*/10);
    const bool written = WriteChunksInOrder(sink, 100000, threads, [&](size_t chunk, std::string& out) {
      ++formatted;
      out = std::to_string(chunk) + ";";
    });
    EXPECT_FALSE(written);
    EXPECT_EQ(sink.bytes, Expected(10));
    EXPECT_EQ(sink.writes, 11u) << "no write after the failing one";
    // The 11 chunks handed to the sink, plus those waiting in buffers, plus one under way per
    // thread.
    EXPECT_LE(formatted.load(), 11 + ChunkBuffersFor(threads) + threads) << threads << " threads";
  }
}

TEST(ParallelChunkWriter, HandsAnExceptionOfFormatToTheCaller) {
  for (unsigned threads : {1u, 4u}) {
    RecordingSink sink;
    EXPECT_THROW(WriteChunksInOrder(sink, 1000, threads,
                                    [](size_t chunk, std::string& out) {
                                      if (chunk == 37) throw std::bad_alloc();
                                      out = std::to_string(chunk) + ";";
                                    }),
                 std::bad_alloc);
    // How many of chunks 0 to 36 were written before the exception is left open; what was written
    // must be an unbroken beginning of their text.
    EXPECT_LE(sink.bytes.size(), Expected(37).size());
    EXPECT_EQ(sink.bytes, Expected(37).substr(0, sink.bytes.size()));
  }
}

// A formatting thread whose allocation fails gives up; its chunk and the rest are formatted by the
// others, or by the calling thread once none is left. Only a failure there reaches the caller.
TEST(ParallelChunkWriter, GoesOnWithFewerThreadsWhenAFormattingThreadFails) {
  const ScopedMachineThreads machine(4);  // formatting threads on any machine
  const std::thread::id caller = std::this_thread::get_id();
  for (const bool everyOtherThreadFails : {false, true}) {
    std::atomic<int> failures = 0;
    RecordingSink sink;
    const bool written = WriteChunksInOrder(sink, 300, 4, [&](size_t chunk, std::string& out) {
      if (std::this_thread::get_id() != caller && (everyOtherThreadFails || chunk == 17)) {
        ++failures;
        throw std::bad_alloc();
      }
      SlowUnevenChunk(chunk, out);
    });
    EXPECT_TRUE(written);
    EXPECT_EQ(sink.bytes, Expected(300)) << everyOtherThreadFails;
    if (everyOtherThreadFails) {
      EXPECT_GE(failures.load(), 1);
    }
  }
}

// Buffers reserved at chunkBytes before the threads start: a format that stays within them never
// allocates on its thread.
TEST(ParallelChunkWriter, HandsFormatBuffersReservedAtTheChunkSize) {
  constexpr size_t kChunkBytes = 200000;
  std::atomic<size_t> smallest = SIZE_MAX;
  RecordingSink sink;
  EXPECT_TRUE(WriteChunksInOrder(sink, 100, 3, kChunkBytes, [&](size_t chunk, std::string& out) {
    // The same loop as for the maximum, turned round to keep the minimum.
    for (size_t least = smallest;
         out.capacity() < least && !smallest.compare_exchange_weak(least, out.capacity());) {
    }
    out = std::to_string(chunk) + ";";
  }));
  EXPECT_EQ(sink.bytes, Expected(100));
  // This would also pass if no chunk were formatted, as smallest starts at SIZE_MAX; the
  // comparison of the bytes rules that out.
  EXPECT_GE(smallest.load(), kChunkBytes);
}

// Not even one buffer: the one failure that reaches the caller, before anything is written.
TEST(ParallelChunkWriter, NoBufferAtAllIsOutOfMemory) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the sanitizer's allocator aborts on a request this size instead of failing it";
#endif
  for (unsigned threads : {1u, 4u}) {
    RecordingSink sink;
    EXPECT_THROW(WriteChunksInOrder(sink, 10, threads, size_t{1} << 46,
                                    [](size_t chunk, std::string& out) { out = std::to_string(chunk); }),
                 std::bad_alloc);
    // Refused writes count as well, so zero means the sink was not called at all.
    EXPECT_EQ(sink.writes, 0u);
  }
}

}  // namespace
