#include "grid/GridFilters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "grid/HeightGrid.h"
#include "tests/support/ScopedMachineThreads.h"

namespace {

// A grid of zeros with the given (column, row, value) entries.
struct Entry {
  int32_t c, r, value;
};
HeightGrid GridWith(int32_t width, int32_t height, std::initializer_list<Entry> entries) {
  HeightGrid grid(width, height);
  for (const Entry& e : entries) grid.At(e.c, e.r) = e.value;
  return grid;
}

HeightGrid Filled(int32_t width, int32_t height, int32_t value) {
  HeightGrid grid(width, height);
  grid.samples.assign(grid.samples.size(), value);
  return grid;
}

TEST(GridFiltersTest, SmoothSpreadsHalfWeightsToDirectNeighboursOnly) {
  struct Case {
    const char* what;
    HeightGrid before;
    HeightGrid expected;
  };
  const Case cases[] = {
      // (4 * 60) / 6 = 40 in the centre, (0.5 * 60) / 6 = 5 beside it, diagonals weigh 0.
      {"5x5 peak of 60", GridWith(5, 5, {{2, 2, 60}}),
       GridWith(5, 5, {{2, 2, 40}, {1, 2, 5}, {3, 2, 5}, {2, 1, 5}, {2, 3, 5}})},
      // A corner's neighbours across the edges are the far column and the last row.
      {"4x4 corner of 12", GridWith(4, 4, {{0, 0, 12}}),
       GridWith(4, 4, {{0, 0, 8}, {1, 0, 1}, {3, 0, 1}, {0, 1, 1}, {0, 3, 1}})},
      // -28 / 6 = -4.67 truncates toward zero to -4; -3.5 / 6 = -0.58 to 0.
      {"4x4 dip of -7", GridWith(4, 4, {{1, 1, -7}}), GridWith(4, 4, {{1, 1, -4}})},
      {"flat 1000", Filled(6, 3, 1000), Filled(6, 3, 1000)},
      // 4s + 0.5s + 0.5s + 0.5s = 8388616.5 in the running float sum rounds (ties to even) to
      // 8388616; the last 0.5s joins in double: 9151217.5 / 6 = 1525202.92. Any other order of
      // the terms, or a sum kept in double, gives 1525203.
      {"flat 1525203", Filled(3, 3, 1525203), Filled(3, 3, 1525202)},
      // Single row and single column: each sample is its own neighbour across the wrap.
      {"1x1", GridWith(1, 1, {{0, 0, 6}}), GridWith(1, 1, {{0, 0, 6}})},
      {"3x1 line", GridWith(3, 1, {{1, 0, 12}}), GridWith(3, 1, {{0, 0, 1}, {1, 0, 10}, {2, 0, 1}})},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    HeightGrid grid = k.before;
    grid.scale = 12.5f;
    grid.path = "kept.scg";
    ApplyKernel(grid, SmoothKernel);
    EXPECT_EQ(grid.samples, k.expected.samples);
    EXPECT_EQ(grid.width, k.before.width);
    EXPECT_EQ(grid.height, k.before.height);
    EXPECT_EQ(grid.scale, 12.5f);
    EXPECT_EQ(grid.path, "kept.scg");
  }
}

TEST(GridFiltersTest, SharpenKeepsSamplesAFloatCanHold) {
  const int32_t kMax = std::numeric_limits<int32_t>::max();
  const int32_t kMin = std::numeric_limits<int32_t>::min();
  struct Case {
    int32_t before, after;
  };
  const Case cases[] = {
      {0, 0},
      {-1, -1},
      {16777216, 16777216},
      {-16777216, -16777216},
      {16777217, 16777216},      // 2^24 + 1 rounds to even in the float sum
      {16777219, 16777220},      // 2^24 + 3 rounds to even upward
      {2147483520, 2147483520},  // the largest float below 2^31
      {kMin, kMin},              // -2^31 is a float
      {kMax, kMax},              // rounds to 2^31, outside int32: clamped
  };
  HeightGrid grid(static_cast<int32_t>(std::size(cases)), 1);
  for (size_t i = 0; i < std::size(cases); ++i) grid.samples[i] = cases[i].before;
  ApplyKernel(grid, SharpenKernel);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "sample " << cases[i].before);
    EXPECT_EQ(grid.samples[i], cases[i].after);
  }
}

TEST(GridFiltersTest, EachWeightReadsItsOwnNeighbour) {
  // A kernel with a single weight 1 at (dc, dr) moves every sample from (c + dc, r + dr), wrapped,
  // to (c, r): weight (dr + 1) * 3 + (dc + 1), with -1 the lower column and row index.
  const int32_t width = 4, height = 3;
  HeightGrid before(width, height);
  for (int32_t r = 0; r < height; ++r)
    for (int32_t c = 0; c < width; ++c) before.At(c, r) = 100 * r + c + 1;

  for (int dr = -1; dr <= 1; ++dr) {
    for (int dc = -1; dc <= 1; ++dc) {
      SCOPED_TRACE(testing::Message() << "dc " << dc << ", dr " << dr);
      Kernel3x3 kernel{};
      kernel.weights[(dr + 1) * 3 + (dc + 1)] = 1.0f;
      HeightGrid grid = before;
      ApplyKernel(grid, kernel);
      for (int32_t r = 0; r < height; ++r) {
        for (int32_t c = 0; c < width; ++c) {
          const int32_t fromC = (c + dc + width) % width;
          const int32_t fromR = (r + dr + height) % height;
          EXPECT_EQ(grid.At(c, r), 100 * fromR + fromC + 1) << "at " << c << ", " << r;
        }
      }
    }
  }
}

// The rows-done reports (every 64 rows, for progress) change nothing of the result.
TEST(GridFiltersTest, RowsDoneAreReportedAsTheFilterGoes) {
  HeightGrid grid(3, 200);
  for (size_t i = 0; i < grid.samples.size(); ++i) grid.samples[i] = static_cast<int32_t>(i * 7 % 101);
  HeightGrid plain = grid;
  ApplyKernel(plain, SmoothKernel);
  std::vector<int32_t> reports;
  ApplyKernel(grid, SmoothKernel, [&](int32_t rows) { reports.push_back(rows); });
  EXPECT_EQ(reports, (std::vector<int32_t>{64, 128, 192}));
  EXPECT_EQ(grid.samples, plain.samples);
}

// On several threads too: whole 64s, rising, on the calling thread, the last once every row is done.
TEST(GridFiltersTest, RowsDoneOnSeveralThreadsAreReportedOnTheCallingThread) {
  const ScopedMachineThreads machine(4);
  HeightGrid grid(300, 1000);
  for (size_t i = 0; i < grid.samples.size(); ++i) grid.samples[i] = static_cast<int32_t>(i * 7 % 101);
  const std::thread::id caller = std::this_thread::get_id();
  std::vector<int32_t> reports;
  bool elsewhere = false;
  const std::vector<int32_t> filtered = KernelSamples(grid, SmoothKernel, 4, [&](int32_t rows) {
    elsewhere = elsewhere || std::this_thread::get_id() != caller;
    reports.push_back(rows);
  });
  EXPECT_EQ(filtered, KernelSamples(grid, SmoothKernel, 1));
  EXPECT_FALSE(elsewhere);
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(), 960);
  for (size_t i = 0; i < reports.size(); ++i) {
    EXPECT_EQ(reports[i] % 64, 0) << reports[i];
    if (i > 0) {
      EXPECT_GT(reports[i], reports[i - 1]);
    }
  }
  // What the report throws reaches the caller, the other threads stopped.
  EXPECT_THROW(KernelSamples(grid, SmoothKernel, 4, [](int32_t) { throw std::runtime_error("stop"); }),
               std::runtime_error);
}

TEST(GridFiltersTest, EveryResultComesFromTheOldSamples) {
  // Worked by hand from the old samples 1..9 of a 3x3 grid: each result is
  // (4 * s + 0.5 * (left + right + up + down)) / 6, truncated, with wrapped neighbours.
  HeightGrid grid(3, 3);
  for (int32_t i = 0; i < 9; ++i) grid.samples[i] = 6 * (i + 1);
  ApplyKernel(grid, SmoothKernel);
  // Sample 1 (value 6): left 18, right 12, up 42, down 24 -> (24 + 48) / 6 = 12.
  EXPECT_EQ(grid.samples[0], 12);
  // Sample 5 (value 30): left 24, right 36, up 12, down 48 -> (120 + 60) / 6 = 30.
  EXPECT_EQ(grid.samples[4], 30);
  // Sample 9 (value 54): left 48, right 42, up 36, down 18 -> (216 + 72) / 6 = 48.
  EXPECT_EQ(grid.samples[8], 48);
}

TEST(GridFiltersTest, RandomSetsEverySampleTo0Through127AndNothingElse) {
  HeightGrid grid(3, 2);
  grid.samples.assign(6, -1);
  grid.scale = 7.0f;
  grid.path = "kept.scg";
  FillRandom(grid);
  EXPECT_EQ(grid.width, 3);
  EXPECT_EQ(grid.height, 2);
  EXPECT_EQ(grid.scale, 7.0f);
  EXPECT_EQ(grid.path, "kept.scg");
  ASSERT_EQ(grid.samples.size(), 6u);
  for (int32_t sample : grid.samples) {
    EXPECT_GE(sample, 0);
    EXPECT_LE(sample, 127);
  }
}

TEST(GridFiltersTest, RandomHeightsCoverTheRangeEvenly) {
  // 0..32767 divided by 256: each height 0..127 is 1/128 of a uniform draw.
  HeightGrid grid(256, 256);
  FillRandomWithSeed(grid, 12345);
  std::vector<int> counts(128, 0);
  for (int32_t sample : grid.samples) {
    ASSERT_GE(sample, 0);
    ASSERT_LE(sample, 127);
    ++counts[sample];
  }
  const int expected = 65536 / 128;  // 512
  for (int value = 0; value < 128; ++value) {
    EXPECT_GT(counts[value], expected / 2) << "height " << value;
    EXPECT_LT(counts[value], expected * 3 / 2) << "height " << value;
  }
}

TEST(GridFiltersTest, SameSeedSameHeights) {
  HeightGrid a(17, 9), b(17, 9), c(17, 9);
  FillRandomWithSeed(a, 42);
  FillRandomWithSeed(b, 42);
  FillRandomWithSeed(c, 43);
  EXPECT_EQ(a.samples, b.samples);
  EXPECT_NE(a.samples, c.samples);
  // Reseeded every time: a second fill does not continue the first one's sequence.
  FillRandomWithSeed(a, 42);
  EXPECT_EQ(a.samples, b.samples);
}

TEST(GridFiltersTest, TwoRandomFillsInOneSecondAgree) {
  // Retried when a second boundary falls between the two fills.
  for (int attempt = 0; attempt < 5; ++attempt) {
    HeightGrid a(33, 33), b(33, 33), seeded(33, 33);
    const std::time_t before = std::time(nullptr);
    FillRandom(a);
    FillRandom(b);
    const std::time_t after = std::time(nullptr);
    if (before != after) continue;
    EXPECT_EQ(a.samples, b.samples);
    FillRandomWithSeed(seeded, static_cast<uint32_t>(before));
    EXPECT_EQ(a.samples, seeded.samples);
    return;
  }
  FAIL() << "the clock moved on during every attempt";
}

TEST(GridFiltersTest, AllCoresGiveTheSamplesOfOneThread) {
  // Grids large enough to be split into bands (a band holds 64 Ki samples or more), among them
  // bands of a single row or a single column's worth of rows, whose wrapped neighbours lie in
  // other bands; heights over the whole int32 range, so the clamped and rounded sums are there too.
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{512, 300}, {50000, 3}, {1, 200000}, {1000, 1000}, {777, 333}};
  Kernel3x3 skewed{};  // every neighbour weighs differently: a band read from the wrong rows shows
  for (int i = 0; i < 9; ++i) skewed.weights[i] = 0.25f * static_cast<float>(i + 1);
  const Kernel3x3* kernels[] = {&SmoothKernel, &SharpenKernel, &skewed};
  uint32_t state = 12345u;
  for (const Shape& shape : shapes) {
    HeightGrid grid(shape.width, shape.height);
    for (int32_t& sample : grid.samples) {
      state = state * 1664525u + 1013904223u;
      sample = static_cast<int32_t>(state);
    }
    const std::vector<int32_t> before = grid.samples;
    for (const Kernel3x3* kernel : kernels) {
      const std::vector<int32_t> one = KernelSamples(grid, *kernel, 1);
      for (unsigned threads : {2u, 3u, 7u, 16u, 0u}) {
        SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << ", kernel "
                                        << (kernel - kernels[0]) << ", threads " << threads);
        EXPECT_EQ(KernelSamples(grid, *kernel, threads), one);
      }
      EXPECT_EQ(grid.samples, before);  // only read
    }
  }
  // And ApplyKernel is the same result put in place.
  HeightGrid grid(777, 333);
  for (int32_t i = 0; i < 777 * 333; ++i) grid.samples[static_cast<size_t>(i)] = (i * 7919) % 100003;
  const std::vector<int32_t> one = KernelSamples(grid, SmoothKernel, 1);
  ApplyKernel(grid, SmoothKernel);
  EXPECT_EQ(grid.samples, one);
}

}  // namespace
