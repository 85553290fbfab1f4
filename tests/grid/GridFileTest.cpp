#include "grid/GridFile.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

#include "tests/support/TemporaryFolder.h"
#include "tests/support/allocator/Allocations.h"

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

// A fresh folder for each test.
class GridFileTest : public testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }
  std::vector<std::string> Listing() const { return folder_.Listing(); }

  TemporaryFolder folder_;
};

Bytes ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void AppendInt32(Bytes& out, int32_t value) {
  const uint32_t v = static_cast<uint32_t>(value);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// A record with the given header and samples, and its stored form (every 0x0A doubled to 0x0D 0x0A).
Bytes Record(int32_t width, int32_t height, std::vector<int32_t> samples, const char* magic = "HF1") {
  Bytes record(magic, magic + 3);
  AppendInt32(record, width);
  AppendInt32(record, height);
  record.insert(record.end(), {0x00, 0x00, 0x80, 0x42});  // 64.0f
  for (int32_t s : samples) AppendInt32(record, s);
  return record;
}
Bytes Stored(const Bytes& record) {
  Bytes stored;
  for (uint8_t b : record) {
    if (b == 0x0A) stored.push_back(0x0D);
    stored.push_back(b);
  }
  return stored;
}

// The 2 x 2 grid with samples 0, 10, 13, 26 and its file, worked out by hand.
HeightGrid SmallGrid() {
  HeightGrid grid(2, 2);
  grid.samples = {0, 10, 13, 26};
  return grid;
}
const Bytes kSmallGridFile = {
    0x48, 0x46, 0x31,              // HF1
    0x02, 0x00, 0x00, 0x00,        // width 2
    0x02, 0x00, 0x00, 0x00,        // height 2
    0x00, 0x00, 0x80, 0x42,        // scale 64.0
    0x00, 0x00, 0x00, 0x00,        // (0, 0) = 0
    0x0D, 0x0A, 0x00, 0x00, 0x00,  // (1, 0) = 10: its line feed doubled
    0x0D, 0x00, 0x00, 0x00,        // (0, 1) = 13: a carriage return is stored as it is
    0x1A, 0x00, 0x00, 0x00,        // (1, 1) = 26
};

void ExpectFallback(const GridLoadResult& result) {
  ASSERT_NE(result.grid, nullptr);
  EXPECT_EQ(result.grid->width, 9);
  EXPECT_EQ(result.grid->height, 9);
  EXPECT_EQ(result.grid->scale, 64.0f);
  EXPECT_FALSE(result.grid->path.has_value());
  EXPECT_EQ(result.grid->samples, std::vector<int32_t>(81, 0));
}

TEST_F(GridFileTest, SmallGridIsWrittenByteForByteAndReadBack) {
  const std::string path = PathOf("small.scg");
  EXPECT_EQ(EncodeGridFile(SmallGrid()), kSmallGridFile);
  ASSERT_EQ(WriteGridFile(SmallGrid(), path), std::nullopt);
  EXPECT_EQ(ReadBytes(path), kSmallGridFile);
  EXPECT_EQ(Listing(), std::vector<std::string>{"small.scg"});

  const GridLoadResult loaded = LoadGrid(path);
  EXPECT_EQ(loaded.message, "");
  ASSERT_NE(loaded.grid, nullptr);
  EXPECT_EQ(loaded.grid->width, 2);
  EXPECT_EQ(loaded.grid->height, 2);
  EXPECT_EQ(loaded.grid->scale, 64.0f);
  EXPECT_EQ(loaded.grid->samples, (std::vector<int32_t>{0, 10, 13, 26}));
  EXPECT_EQ(loaded.grid->path, path);
}

TEST_F(GridFileTest, LineFeedsAnywhereInTheRecordAreDoubledAndUndone) {
  // Width 10 is the record bytes 0A 00 00 00, stored as 0D 0A 00 00 00.
  HeightGrid wide(10, 1);
  const Bytes wideFile = EncodeGridFile(wide);
  ASSERT_EQ(wideFile.size(), 3u + 5 + 4 + 4 + 40);
  EXPECT_EQ(Bytes(wideFile.begin() + 3, wideFile.begin() + 8), (Bytes{0x0D, 0x0A, 0x00, 0x00, 0x00}));

  // 2573 is the record bytes 0D 0A 00 00: the first 0x0D is ordinary, the second is the added one.
  HeightGrid one(1, 1);
  one.samples[0] = 2573;
  const Bytes oneFile = EncodeGridFile(one);
  ASSERT_EQ(oneFile.size(), 20u);
  EXPECT_EQ(Bytes(oneFile.end() - 5, oneFile.end()), (Bytes{0x0D, 0x0D, 0x0A, 0x00, 0x00}));

  // 0x0D000000 ends the file with a lone 0x0D, which is an ordinary byte.
  HeightGrid last(1, 1);
  last.samples[0] = 0x0D000000;
  // A scale whose bytes hold a line feed and a carriage return.
  HeightGrid odd(10, 1);
  odd.scale = std::bit_cast<float>(uint32_t{0x420D0A0A});

  for (const HeightGrid* grid : {&wide, &one, &last, &odd}) {
    const std::string path = PathOf("grid.scg");
    ASSERT_EQ(WriteGridFile(*grid, path), std::nullopt);
    const GridLoadResult loaded = LoadGrid(path);
    EXPECT_EQ(loaded.message, "");
    ASSERT_NE(loaded.grid, nullptr);
    EXPECT_EQ(loaded.grid->width, grid->width);
    EXPECT_EQ(loaded.grid->height, grid->height);
    EXPECT_EQ(std::bit_cast<uint32_t>(loaded.grid->scale), std::bit_cast<uint32_t>(grid->scale));
    EXPECT_EQ(loaded.grid->samples, grid->samples);
  }
}

TEST_F(GridFileTest, HandWrittenStoredFormsRead) {
  struct Case {
    const char* what;
    Bytes file;
    std::vector<int32_t> samples;
  };
  const Case cases[] = {
      {"carriage return before line feed", Stored(Record(1, 1, {0x0A0D0A0D})), {0x0A0D0A0D}},
      {"two carriage returns then a line feed", Stored(Record(1, 1, {2573})), {2573}},
      {"bytes after the last sample",
       [] {
         Bytes b = Stored(Record(2, 1, {-1, 7}));
         b.insert(b.end(), {'j', 'u', 'n', 'k', 0x0D});
         return b;
       }(),
       {-1, 7}},
      {"extremes",
       Stored(Record(2, 1, {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()})),
       {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    const std::string path = PathOf("hand.scg");
    WriteBytes(path, k.file);
    const GridLoadResult loaded = LoadGrid(path);
    EXPECT_EQ(loaded.message, "");
    ASSERT_NE(loaded.grid, nullptr);
    EXPECT_EQ(loaded.grid->samples, k.samples);
    const auto decoded = DecodeGridFile(k.file);
    ASSERT_NE(decoded, nullptr);
    EXPECT_EQ(decoded->samples, k.samples);
    EXPECT_FALSE(decoded->path.has_value());
  }
}

TEST_F(GridFileTest, PairsSplitAcrossReadBlocksAreUndone) {
  // Every record byte of the samples is 0x0A, so the stored samples alternate 0D 0A from offset 15:
  // every odd offset is a 0x0D, and any read block of even size ends between a 0x0D and its 0x0A.
  // 400 x 400 samples make about 1.3 MB, more than one block.
  HeightGrid grid(400, 400);
  grid.samples.assign(grid.samples.size(), 0x0A0A0A0A);
  const std::string path = PathOf("feeds.scg");
  ASSERT_EQ(WriteGridFile(grid, path), std::nullopt);
  ASSERT_EQ(fs::file_size(path), 15u + 2 * 4 * 160000);

  const GridLoadResult loaded = LoadGrid(path);
  EXPECT_EQ(loaded.message, "");
  ASSERT_NE(loaded.grid, nullptr);
  EXPECT_EQ(loaded.grid->samples, grid.samples);
}

TEST_F(GridFileTest, LargeGridRoundTrips) {
  // Samples of every kind of byte, negative and positive, across several blocks.
  HeightGrid grid(513, 257);
  grid.scale = 3.25f;
  uint32_t state = 1;
  for (int32_t& s : grid.samples) {
    state = state * 1664525u + 1013904223u;
    s = static_cast<int32_t>(state);
  }
  const std::string path = PathOf("large.scg");
  ASSERT_EQ(WriteGridFile(grid, path), std::nullopt);
  const GridLoadResult loaded = LoadGrid(path);
  EXPECT_EQ(loaded.message, "");
  ASSERT_NE(loaded.grid, nullptr);
  EXPECT_EQ(loaded.grid->width, 513);
  EXPECT_EQ(loaded.grid->height, 257);
  EXPECT_EQ(loaded.grid->scale, 3.25f);
  EXPECT_EQ(loaded.grid->samples, grid.samples);
  EXPECT_EQ(ReadBytes(path), EncodeGridFile(grid));
}

TEST_F(GridFileTest, FilesThatAreNotGridsGiveTheFallbackGrid) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  struct Case {
    const char* what;
    Bytes file;
  };
  const Case cases[] = {
      {"wrong magic", Stored(Record(2, 2, {0, 10, 13, 26}, "HF2"))},
      {"two bytes", {0x48, 0x46}},
      {"empty", {}},
      {"magic only", {0x48, 0x46, 0x31}},
      {"header cut short", Bytes(kSmallGridFile.begin(), kSmallGridFile.begin() + 12)},
      {"zero width", Stored(Record(0, 2, {}))},
      {"zero height", Stored(Record(2, 0, {}))},
      {"negative width", Stored(Record(-1, 2, {1, 2}))},
      {"negative height", Stored(Record(2, -5, {1, 2}))},
      {"both negative, positive product", Stored(Record(-65536, -65536, {1, 2, 3, 4}))},
      {"product that wraps int32 to 0", Stored(Record(65536, 65536, {1, 2, 3, 4}))},
      {"product that wraps int32 to 4", Stored(Record(0x40000001, 4, {1, 2, 3, 4}))},
      {"int32 limits", Stored(Record(kMax, kMax, {1, 2, 3, 4}))},
      {"more than 64 Mi samples", Stored(Record(8193, 8192, {1, 2, 3, 4}))},
      {"more samples than the file holds", Stored(Record(1000, 1000, {1, 2, 3, 4}))},
      {"last sample cut short", Bytes(kSmallGridFile.begin(), kSmallGridFile.end() - 1)},
      {"a sample missing", Stored(Record(2, 2, {0, 10, 13}))},
      // Stored 0D 0A pairs make a file longer than its record: a 3 x 1 record is 27 bytes, and
      // this file is 31 bytes but holds only 2 samples.
      {"long enough only by its line feeds", Stored(Record(3, 1, {0x0A0A0A0A, 0x0A0A0A0A}))},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(DecodeGridFile(k.file), nullptr);
    const std::string path = PathOf("bad.scg");
    WriteBytes(path, k.file);
    const GridLoadResult loaded = LoadGrid(path);
    EXPECT_EQ(loaded.message, path + " is not a SCG file");
    ExpectFallback(loaded);
  }
}

TEST_F(GridFileTest, HeaderClaimsAreCheckedBeforeAllocating) {
  // 8192 x 8192 is exactly the largest grid allowed (256 MiB of samples), announced by a 31-byte
  // file: refused by the file's length before anything of that size is allocated.
  const std::string path = PathOf("claims.scg");
  WriteBytes(path, Stored(Record(8192, 8192, {1, 2, 3, 4})));
  const AllocationCount count;
  const GridLoadResult loaded = LoadGrid(path);
  const size_t largest = AllocationCount::Largest();
  EXPECT_EQ(loaded.message, path + " is not a SCG file");
  EXPECT_LT(largest, size_t{1} << 16);
}

TEST_F(GridFileTest, UnreadableFilesGiveTheFallbackGrid) {
  const std::string missing = PathOf("missing.scg");
  const GridLoadResult notThere = LoadGrid(missing);
  EXPECT_EQ(notThere.message, "Couldn't open " + missing + " for reading!");
  ExpectFallback(notThere);

  // A directory opens on some systems but never reads.
  const std::string folder = PathOf("folder.scg");
  fs::create_directory(folder);
  const GridLoadResult directory = LoadGrid(folder);
  EXPECT_EQ(directory.message, "Couldn't open " + folder + " for reading!");
  ExpectFallback(directory);
}

TEST_F(GridFileTest, MessagesCarryTheWholePath) {
  // Longer than any fixed message buffer, and with a per cent sign that is not a format.
  const std::string name = std::string(300, 'n') + "%s%d.scg";
  const std::string path = PathOf(name);
  EXPECT_EQ(LoadGrid(path).message, "Couldn't open " + path + " for reading!");
}

TEST_F(GridFileTest, SavingReplacesAnExistingFile) {
  const std::string path = PathOf("grid.scg");
  WriteBytes(path, Bytes(5000, 0x55));
  fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(WriteGridFile(SmallGrid(), path), std::nullopt);
  EXPECT_EQ(ReadBytes(path), kSmallGridFile);
  EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_EQ(Listing(), std::vector<std::string>{"grid.scg"});
}

TEST_F(GridFileTest, SavingThroughALinkWritesTheFileItNames) {
  const std::string real = PathOf("real.scg");
  const std::string link = PathOf("link.scg");
  WriteBytes(real, Bytes{1, 2, 3});
  fs::create_symlink(real, link);
  ASSERT_EQ(WriteGridFile(SmallGrid(), link), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
  EXPECT_EQ(ReadBytes(real), kSmallGridFile);
  EXPECT_EQ(Listing(), (std::vector<std::string>{"link.scg", "real.scg"}));
}

TEST_F(GridFileTest, SavingToAPipeWritesIntoIt) {
  // A target that is not a plain file is written into, not replaced. The test holds the pipe open
  // for reading and writing itself, so that opening it never waits; 32 bytes fit its buffer.
  const std::string pipe = PathOf("pipe.scg");
  ASSERT_EQ(mkfifo(pipe.c_str(), 0600), 0);
  const int fd = open(pipe.c_str(), O_RDWR | O_NONBLOCK);
  ASSERT_GE(fd, 0);
  EXPECT_EQ(WriteGridFile(SmallGrid(), pipe), std::nullopt);
  Bytes received(64);
  const ssize_t got = read(fd, received.data(), received.size());
  close(fd);
  received.resize(got > 0 ? static_cast<size_t>(got) : 0);
  EXPECT_EQ(received, kSmallGridFile);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(pipe)));
  EXPECT_EQ(Listing(), std::vector<std::string>{"pipe.scg"});
}

TEST_F(GridFileTest, UncreatableFilesAreReportedAndNothingIsLeft) {
  struct Case {
    const char* what;
    std::string path;
  };
  fs::create_directory(PathOf("folder.scg"));
  WriteBytes(PathOf("plain"), Bytes{9});
  const Case cases[] = {
      {"directory that does not exist", PathOf("nowhere/grid.scg")},
      {"path that is a directory", PathOf("folder.scg")},
      {"path that is a directory, with a slash", PathOf("folder.scg") + "/"},
      {"a file used as a directory", PathOf("plain/grid.scg")},
      {"empty path", ""},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(WriteGridFile(SmallGrid(), k.path), "Couldn't open " + k.path + " for writing!");
    EXPECT_EQ(Listing(), (std::vector<std::string>{"folder.scg", "plain"}));
    EXPECT_TRUE(fs::is_empty(PathOf("folder.scg")));
    EXPECT_EQ(ReadBytes(PathOf("plain")), Bytes{9});
  }
}

TEST_F(GridFileTest, AFailedWriteKeepsTheOldFileAndRemovesTheTemporary) {
  const std::string path = PathOf("grid.scg");
  ASSERT_EQ(WriteGridFile(SmallGrid(), path), std::nullopt);

  // The file size limit makes every write beyond 4 KiB fail (EFBIG instead of the signal).
  HeightGrid big(100, 100);  // 40 KB
  struct sigaction ignore = {};
  struct sigaction previous = {};
  ignore.sa_handler = SIG_IGN;
  ASSERT_EQ(sigaction(SIGXFSZ, &ignore, &previous), 0);
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  small.rlim_cur = 4096;
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::optional<std::string> message = WriteGridFile(big, path);
  setrlimit(RLIMIT_FSIZE, &saved);
  sigaction(SIGXFSZ, &previous, nullptr);

  EXPECT_EQ(message, "Couldn't write " + path + "!");
  EXPECT_EQ(ReadBytes(path), kSmallGridFile);
  EXPECT_EQ(Listing(), std::vector<std::string>{"grid.scg"});
}

TEST_F(GridFileTest, AGridWhoseFieldsDisagreeIsNotWritten) {
  const std::string path = PathOf("grid.scg");
  WriteBytes(path, kSmallGridFile);
  HeightGrid broken = SmallGrid();
  broken.samples.pop_back();
  EXPECT_TRUE(EncodeGridFile(broken).empty());
  EXPECT_EQ(WriteGridFile(broken, path), "Couldn't write " + path + "!");
  EXPECT_EQ(ReadBytes(path), kSmallGridFile);
  EXPECT_EQ(Listing(), std::vector<std::string>{"grid.scg"});
}

}  // namespace
