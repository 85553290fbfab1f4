// IndexedBitmap::Load from what a path can name besides a plain file (a pipe, an endless device), and
// what reading a large file costs in memory.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "BmpBytes.h"
#include "import/IndexedBitmap.h"
#include "tests/support/FeedFifo.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/allocator/Allocations.h"

namespace {

namespace fs = std::filesystem;

// A picture whose index at (x, y), row 0 the top, is (x * 7 + y * 13) mod 256.
uint8_t IndexOf(int32_t x, int32_t y) {
  return static_cast<uint8_t>(x * 7 + y * 13);
}

std::vector<uint8_t> PatternBmp(int32_t width, int32_t storedHeight) {
  const int32_t height = storedHeight < 0 ? -storedHeight : storedHeight;
  const size_t stride = (static_cast<size_t>(width) + 3) / 4 * 4;
  std::vector<uint8_t> rows(stride * static_cast<size_t>(height), 0);
  for (int32_t i = 0; i < height; ++i) {
    const int32_t y = storedHeight < 0 ? i : height - 1 - i;  // file row i
    for (int32_t x = 0; x < width; ++x)
      rows[static_cast<size_t>(i) * stride + static_cast<size_t>(x)] = IndexOf(x, y);
  }
  return MakeBmp({.width = width, .height = storedHeight}, rows);
}

void ExpectPattern(const IndexedBitmap& bitmap, int32_t width, int32_t height) {
  ASSERT_EQ(bitmap.width, width);
  ASSERT_EQ(bitmap.height, height);
  ASSERT_EQ(bitmap.pixels.size(), static_cast<size_t>(width) * static_cast<size_t>(height));
  int wrong = 0;
  for (int32_t y = 0; y < height; ++y) {
    for (int32_t x = 0; x < width; ++x) wrong += bitmap.IndexAt(x, y) != IndexOf(x, y);
  }
  EXPECT_EQ(wrong, 0);
}

class BitmapSourceTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

  TemporaryFolder folder_;
};

TEST_F(BitmapSourceTest, ALargeFileTakesOneBufferOfItsSize) {
  // An odd width, so that rows carry filler, both row orders. Everything the load allocates together
  // stays within the file's size and a row: no second copy of the bytes or the pixels.
  for (const int32_t storedHeight : {1500, -1500}) {
    SCOPED_TRACE(storedHeight);
    const std::vector<uint8_t> bytes = PatternBmp(2001, storedHeight);
    const std::string path = PathOf("large.bmp");
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    IndexedBitmap bitmap;
    size_t allocated = 0;
    BitmapLoadResult result;
    {
      const AllocationCount count;
      result = bitmap.Load(path);
      allocated = AllocationCount::Bytes();
    }
    ASSERT_TRUE(result.loaded) << result.message;
    EXPECT_LE(allocated, bytes.size() + 2001 + 4096);
    ExpectPattern(bitmap, 2001, 1500);
  }
}

TEST_F(BitmapSourceTest, APipeIsReadWhole) {
  // Larger than one block of an input of unknown size, so that blocks are joined.
  const std::vector<uint8_t> bytes = PatternBmp(1203, 1000);
  const std::string path = PathOf("pipe.bmp");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  std::thread writer = FeedFifo(path, bytes);
  IndexedBitmap bitmap;
  const BitmapLoadResult result = bitmap.Load(path);
  writer.join();
  ASSERT_TRUE(result.loaded) << result.message;
  ExpectPattern(bitmap, 1203, 1000);
}

TEST_F(BitmapSourceTest, EndlessInputsStopOnceTheyDecide) {
  // A picture followed by bytes without end: reading stops after its last row. The writer then
  // fails (the reader is gone) instead of being ended by the broken-pipe signal.
  const std::vector<uint8_t> bytes = PatternBmp(5, 4);
  const std::string path = PathOf("endless.bmp");
  ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
  const auto previous = signal(SIGPIPE, SIG_IGN);
  std::thread writer([&] {
    const int descriptor = open(path.c_str(), O_WRONLY);
    if (descriptor < 0) return;
    if (write(descriptor, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size())) {
      const std::vector<uint8_t> more(65536, 0x5A);
      while (write(descriptor, more.data(), more.size()) > 0) {
      }
    }
    close(descriptor);
  });
  IndexedBitmap bitmap;
  const BitmapLoadResult result = bitmap.Load(path);
  writer.join();
  signal(SIGPIPE, previous);
  ASSERT_TRUE(result.loaded) << result.message;
  ExpectPattern(bitmap, 5, 4);

  // Zeros without end: the headers are refused as soon as they are in.
  IndexedBitmap zeros;
  const BitmapLoadResult refused = zeros.Load("/dev/zero");
  EXPECT_FALSE(refused.loaded);
  EXPECT_EQ(refused.message, "BMP is not 8-bit!");
}

}  // namespace
