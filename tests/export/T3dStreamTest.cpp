// The streamed T3D export: the polygon-list writer's bytes, in bounded memory, on any thread count.

#include "export/T3dStream.h"

#include <gtest/gtest.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"
#include "tests/support/T3dWriter.h"

namespace {

class StringSink final : public ByteSink {
 public:
  bool Write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

// The reference text: the builder's chain reversed into a list, written record by record.
std::string ListText(const HeightGrid& grid) {
  PolygonList list;
  list.PushChain(BuildMesh(grid, true));
  T3dSink sink;
  WritePolyList(sink, list);
  return sink.Text();
}

std::string StreamText(const HeightGrid& grid, unsigned threads) {
  StringSink sink;
  EXPECT_TRUE(WriteT3dStream(grid, kFloorLevel, sink, threads));
  return sink.text;
}

struct GridCase {
  const char* name;
  int32_t width;
  int32_t height;
  float scale;
  std::vector<int32_t> samples;  // row by row; empty: random heights in -40..40 (seeded by size)
};

HeightGrid MakeGrid(const GridCase& entry) {
  HeightGrid grid(entry.width, entry.height);
  grid.scale = entry.scale;
  if (!entry.samples.empty()) {
    grid.samples = entry.samples;
  } else {
    std::mt19937 random(static_cast<unsigned>(entry.width * 7919 + entry.height));
    for (int32_t& sample : grid.samples) sample = static_cast<int32_t>(random() % 81) - 40;
  }
  return grid;
}

constexpr int32_t kLowest = std::numeric_limits<int32_t>::min();
constexpr int32_t kHighest = std::numeric_limits<int32_t>::max();

const GridCase kGrids[] = {
    {"single sample: the floor alone", 1, 1, 32.0f, {7}},
    {"flat 2x2: one quad", 2, 2, 32.0f, {0, 0, 0, 0}},
    {"tilted quad and a bent cell", 3, 2, 32.0f, {0, 10, 0, 4, 14, 5}},
    {"one sample wide", 1, 5, 32.0f, {3, -16, 0, -20, 9}},
    {"one sample tall", 6, 1, 2.0f, {-16, -16, 5, -30, 0, 12}},
    // Edge heights above, at and below the floor: outward, Newell and inward wall normals.
    {"every wall case", 4, 3, 16.0f, {-16, 0, -20, -16, 5, 3, 8, -16, -16, -40, -16, 100}},
    {"all at the floor level", 3, 3, 8.0f, std::vector<int32_t>(9, -16)},
    {"fractional spacing", 9, 7, 0.1f, {}},
    {"fractional spacing below one", 5, 5, 0.3333333f, {}},
    {"huge spacing", 4, 4, 1e30f, {}},
    {"largest float spacing", 3, 3, std::numeric_limits<float>::max(), {}},
    {"negative spacing", 3, 3, -2.5f, {}},
    // A grid file may hold any float: the streamed text follows the list writer there too.
    {"zero spacing", 3, 3, 0.0f, {}},
    {"infinite spacing", 3, 3, std::numeric_limits<float>::infinity(), {}},
    {"spacing not a number", 3, 3, std::numeric_limits<float>::quiet_NaN(), {}},
    {"int32 extremes", 3, 3, 64.0f, {kLowest, kHighest, 0, kHighest, kLowest, kHighest, 0, kLowest, kLowest}},
    {"random, many chunks", 61, 47, 32.0f, {}},
};

TEST(T3dStreamTest, BytesEqualThePolygonListWriters) {
  for (const GridCase& entry : kGrids) {
    const HeightGrid grid = MakeGrid(entry);
    const std::string expected = ListText(grid);
    // 64 threads make the chunks small, so that they break the rows and the walls at many places.
    const size_t polygons = BuildMesh(grid, true).size();
    for (unsigned threads : {1u, 3u, 64u}) {
      EXPECT_EQ(StreamText(grid, threads), expected) << entry.name << ", " << threads << " threads";
      EXPECT_EQ(T3dPolygonCount(grid, threads), static_cast<int64_t>(polygons)) << entry.name;
      // Measured from the lengths of the numbers, without the text.
      const T3dSize size = MeasureT3d(grid, kFloorLevel, threads);
      EXPECT_EQ(size.polygons, static_cast<int64_t>(polygons)) << entry.name;
      EXPECT_EQ(size.bytes, expected.size()) << entry.name << ", " << threads << " threads";
    }
  }
}

TEST(T3dStreamTest, TheDefaultExportFileIsUnchanged) {
  // The editor's start grid; the file holds its export as tests/data/make_t3d_expected.py writes it.
  HeightGrid grid(17, 17);
  grid.scale = 32.0f;
  std::string expected;
  {
    FILE* file = std::fopen(SCARPWORK_TEST_DATA "/export_default_17x17.t3d", "rb");
    ASSERT_NE(file, nullptr);
    char block[4096];
    for (size_t got; (got = std::fread(block, 1, sizeof block, file)) > 0;) expected.append(block, got);
    std::fclose(file);
  }
  EXPECT_EQ(StreamText(grid, 0), expected);
}

// Fails every write from the given one on, and counts the bytes it took.
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(size_t failAt) : failAt_(failAt) {}
  bool Write(const void*, size_t size) override {
    if (writes_++ >= failAt_) return false;
    bytes += size;
    return true;
  }
  size_t bytes = 0;

 private:
  size_t failAt_;
  size_t writes_ = 0;
};

TEST(T3dStreamTest, AFailingSinkIsReported) {
  const HeightGrid grid = MakeGrid({"random", 200, 150, 32.0f, {}});
  const size_t whole = ListText(grid).size();
  for (unsigned threads : {1u, 4u}) {
    FailingSink sink(/*failAt=*/1);
    EXPECT_FALSE(WriteT3dStream(grid, kFloorLevel, sink, threads));
    EXPECT_LT(sink.bytes, whole);
  }
}

// Counts what the file would hold: bytes, lines, and its first and last line.
class CountingSink final : public ByteSink {
 public:
  bool Write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    if (head.size() < 16) head.append(bytes, std::min<size_t>(size, 16 - head.size()));
    lines += static_cast<uint64_t>(std::count(bytes, bytes + size, '\n'));
    const size_t keep = std::min<size_t>(size, 14);
    tail = (tail + std::string(bytes + size - keep, keep))
               .substr(tail.size() + keep >= 14 ? tail.size() + keep - 14 : 0);
    total += size;
    return true;
  }
  uint64_t total = 0;
  uint64_t lines = 0;
  std::string head;
  std::string tail;
};

long PeakResidentKilobytes() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif

TEST(T3dStreamTest, TheLargestGridExportsInBoundedMemory) {
  if (kSanitized) GTEST_SKIP() << "some 30 GB of text: too slow under the sanitizers";
  // 8191 x 8191 samples, the most a square grid may have; flat, so every cell is one quad.
  HeightGrid grid(8191, 8191);
  grid.scale = 1.0f;
  std::fill(grid.samples.begin(), grid.samples.end(), 1);
  const long before = PeakResidentKilobytes();
  CountingSink sink;
  ASSERT_TRUE(WriteT3dStream(grid, kFloorLevel, sink, 0));
  const long grown = PeakResidentKilobytes() - before;
  EXPECT_LE(grown, 64 * 1024) << "kilobytes beyond the grid";

  const uint64_t cells = uint64_t{8190} * 8190;
  const uint64_t polygons = cells + 4 * 8190 + 1;
  EXPECT_EQ(sink.lines, 2 + 10 * polygons);  // ten lines a quad, a wall or the floor
  EXPECT_EQ(sink.head, "Begin PolyList\r\n");
  EXPECT_EQ(sink.tail, "End PolyList\r\n");
  EXPECT_GT(sink.total, polygons * 400);
}

}  // namespace
