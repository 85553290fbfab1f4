// Reading an input whole within a limit: from a file, a pipe, an endless device and what cannot be
// read.
#include "files/InputFile.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/FeedFifo.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Checks how ReadWholeInput ends on each kind of input: at the end of the data, at the limit,
// where a callback on the first bytes decides, or on a read error. Each test opens an InputFile
// and passes it on. The outcome comes back as an error number, a too-large flag and the bytes,
// which are empty when the input is refused or fails.
std::vector<uint8_t> Pattern(size_t size) {
  std::vector<uint8_t> bytes(size);
  // The second term breaks the 256-byte period of the first, so misplaced blocks show: byte 0 is 0
  // but byte 8192 is 1.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 131 + i / 4099);
  return bytes;
}

TEST(InputFileTest, AWholeInputIsReadUpToItsLimit) {
  // More than one block of a pipe, the last one short; at the limit it is read, one byte over it
  // refused.
  const TemporaryFolder folder;
  const std::vector<uint8_t> bytes = Pattern((size_t{2} << 20) + 3);
  const std::string file = folder.Write("file", bytes);
  const std::string fifo = folder.PathOf("fifo");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  for (const bool pipe : {false, true}) {
    for (const uint64_t limit : {uint64_t{bytes.size()}, uint64_t{bytes.size() - 1}}) {
      SCOPED_TRACE(std::string(pipe ? "pipe" : "file") + ", limit " + std::to_string(limit));
      // For a file the thread stays empty and is not joinable, hence the check before the join.
      std::thread writer = pipe ? FeedFifo(fifo, bytes) : std::thread();
      InputFile input;
      ASSERT_TRUE(input.Open(pipe ? fifo : file));
      EXPECT_EQ(input.Length(), pipe ? std::nullopt : std::optional<uint64_t>(bytes.size()));
      const WholeInput whole = ReadWholeInput(input, limit);
      if (writer.joinable()) writer.join();
      // Exceeding the limit is not an error: only tooLarge tells it.
      EXPECT_EQ(whole.error, 0);
      EXPECT_EQ(whole.tooLarge, limit < bytes.size());
      EXPECT_TRUE(whole.bytes == (limit < bytes.size() ? std::vector<uint8_t>() : bytes));
    }
  }
}

TEST(InputFileTest, AnEndlessInputEndsWhereItsFirstBytesDecideOrAtTheLimit) {
  InputFile decided;
  ASSERT_TRUE(decided.Open("/dev/zero"));
  EXPECT_EQ(decided.Length(), std::nullopt);
  size_t firstBytes = 0;
  const WholeInput whole = ReadWholeInput(decided, uint64_t{8} << 20, [&](std::span<const uint8_t> first) {
    firstBytes = first.size();
    return uint64_t{10};
  });
  EXPECT_FALSE(whole.tooLarge);
  EXPECT_GE(firstBytes, 10u);
  // The callback's 10 ends the reading but does not cut the bytes already read.
  EXPECT_EQ(whole.bytes.size(), firstBytes);
  EXPECT_TRUE(std::all_of(whole.bytes.begin(), whole.bytes.end(), [](uint8_t b) { return b == 0; }));

  InputFile undecided;
  ASSERT_TRUE(undecided.Open("/dev/zero"));
  const WholeInput refused = ReadWholeInput(undecided, uint64_t{3} << 20);
  EXPECT_TRUE(refused.tooLarge);
  EXPECT_TRUE(refused.bytes.empty());
}

TEST(InputFileTest, WhatCannotBeOpenedOrReadSaysWhy) {
  const TemporaryFolder folder;
  InputFile missing;
  EXPECT_FALSE(missing.Open(folder.PathOf("missing")));
  EXPECT_EQ(missing.error(), ENOENT);

  InputFile directory;
  // A directory can be opened for reading; only the read itself fails, so the error appears in the
  // result, not in Open.
  ASSERT_TRUE(directory.Open(folder.path().string()));
  const WholeInput whole = ReadWholeInput(directory, 1 << 20);
  EXPECT_EQ(whole.error, EISDIR);
  EXPECT_FALSE(whole.tooLarge);
  EXPECT_TRUE(whole.bytes.empty());
}

}  // namespace
