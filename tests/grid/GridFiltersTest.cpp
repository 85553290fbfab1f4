#include "grid/GridFilters.h"

#include <gtest/gtest.h>

#include <ctime>
#include <limits>
#include <set>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "grid/HeightGrid.h"
#include "tests/support/ScopedMachineThreads.h"
#include "tests/support/allocator/Allocations.h"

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

// The share of lines done, every 64 lines, rising, on the calling thread, on one thread and on
// several; none changes the result. What the report throws reaches the caller.
TEST(GridFiltersTest, ProgressIsToldEvery64LinesOnTheCallingThread) {
  const ScopedMachineThreads machine(4);
  HeightGrid grid(300, 1000);
  for (size_t i = 0; i < grid.samples.size(); ++i) grid.samples[i] = static_cast<int32_t>(i * 7 % 101);
  HeightGrid plain = grid;
  ApplyKernel(plain, SmoothKernel, 1);
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(testing::Message() << threads << " threads");
    HeightGrid filtered = grid;
    const std::thread::id caller = std::this_thread::get_id();
    std::vector<double> reports;
    bool elsewhere = false;
    ApplyKernel(filtered, SmoothKernel, threads, [&](double linesDone) {
      elsewhere = elsewhere || std::this_thread::get_id() != caller;
      reports.push_back(linesDone);
    });
    EXPECT_EQ(filtered.samples, plain.samples);
    EXPECT_FALSE(elsewhere);
    ASSERT_FALSE(reports.empty());
    if (threads == 1) {
      EXPECT_EQ(reports.size(), 15u);  // 64, 128, ... 960 of 1000
    }
    EXPECT_EQ(reports.back(), 0.96);
    for (size_t i = 0; i < reports.size(); ++i) {
      const double lines = reports[i] * 1000.0;
      EXPECT_EQ(lines, static_cast<double>(static_cast<int>(lines) / 64 * 64)) << reports[i];
      if (i > 0) {
        EXPECT_GT(reports[i], reports[i - 1]);
      }
    }
  }
  HeightGrid stopped = grid;
  EXPECT_THROW(ApplyKernel(stopped, SmoothKernel, 4, [](double) { throw std::runtime_error("stop"); }),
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

// The filter as defined, written out plainly: every result from a whole copy of the old samples,
// each neighbour read through the wrapped Sample, quotients beyond int32 clamped.
std::vector<int32_t> TwoBufferKernel(const HeightGrid& grid, const Kernel3x3& kernel) {
  float divisor = 0.0f;
  for (float weight : kernel.weights) divisor += weight;
  std::vector<int32_t> result(grid.samples.size());
  for (int32_t r = 0; r < grid.height; ++r) {
    for (int32_t c = 0; c < grid.width; ++c) {
      const auto term = [&](int dc, int dr) {
        return grid.Sample(c + dc, r + dr) * static_cast<double>(kernel.weights[(dr + 1) * 3 + (dc + 1)]);
      };
      float sum = static_cast<float>(term(-1, +1));
      for (const auto& [dc, dr] :
           {std::pair{+1, -1}, {+1, +1}, {0, 0}, {-1, -1}, {0, -1}, {+1, 0}, {-1, 0}}) {
        sum = static_cast<float>(static_cast<double>(sum) + term(dc, dr));
      }
      const double quotient = (static_cast<double>(sum) + term(0, +1)) / static_cast<double>(divisor);
      result[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(grid.width)] =
          quotient >= 2147483648.0    ? std::numeric_limits<int32_t>::max()
          : quotient <= -2147483649.0 ? std::numeric_limits<int32_t>::min()
                                      : static_cast<int32_t>(quotient);
    }
  }
  return result;
}

TEST(GridFiltersTest, InPlaceGivesTheTwoBufferResultAtEveryShapeAndThreadCount) {
  // Single lines both ways, 2 x 2, odd sizes; more threads than lines, so that bands of one or two
  // lines (thinner than the three a band turns through) read their wrapped neighbours from other
  // bands; rows longer than 65536 samples, which go by columns; heights over the whole int32
  // range, so the clamped and rounded sums are there too.
  struct Shape {
    int32_t width, height;
  };
  const Shape shapes[] = {{1, 1},     {1, 37},     {37, 1},     {2, 2},     {2, 3},
                          {3, 2},     {5, 7},      {13, 11},    {64, 3},    {3, 64},
                          {777, 333}, {1, 200000}, {200000, 1}, {70001, 2}, {66000, 3}};
  Kernel3x3 skewed{};  // every neighbour weighs differently: a band read from the wrong line shows
  for (int i = 0; i < 9; ++i) skewed.weights[i] = 0.25f * static_cast<float>(i + 1);
  const Kernel3x3* kernels[] = {&SmoothKernel, &SharpenKernel, &skewed};
  const ScopedMachineThreads machine(16);
  uint32_t state = 12345u;
  for (const Shape& shape : shapes) {
    HeightGrid grid(shape.width, shape.height);
    for (int32_t& sample : grid.samples) {
      state = state * 1664525u + 1013904223u;
      sample = static_cast<int32_t>(state);
    }
    for (const Kernel3x3* kernel : kernels) {
      const std::vector<int32_t> expected = TwoBufferKernel(grid, *kernel);
      for (unsigned threads : {1u, 2u, 3u, 7u, 16u, 0u}) {
        SCOPED_TRACE(testing::Message() << shape.width << "x" << shape.height << ", kernel "
                                        << (kernel - kernels[0]) << ", threads " << threads);
        HeightGrid filtered = grid;
        ApplyKernel(filtered, *kernel, threads);
        EXPECT_EQ(filtered.samples, expected);
      }
    }
  }
}

// Beside the grid a filter holds copies of a few lines a band: of rows, or of the short columns
// of a grid of very long rows. Bands here: 4.
TEST(GridFiltersTest, CopiesAFewLinesNotTheGrid) {
  const ScopedMachineThreads machine(4);
  struct Case {
    int32_t width, height;
    size_t lineBytes;  // a line and its two wrap neighbours
  };
  const Case cases[] = {{1024, 1024, 1026 * 4}, {100000, 3, 5 * 4}};
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << k.width << "x" << k.height);
    HeightGrid grid(k.width, k.height);
    for (size_t i = 0; i < grid.samples.size(); ++i) grid.samples[i] = static_cast<int32_t>(i % 1000);
    const std::vector<int32_t> expected = TwoBufferKernel(grid, SmoothKernel);
    size_t bytes = 0;
    {
      const AllocationCount count;
      ApplyKernel(grid, SmoothKernel, 4);
      bytes = AllocationCount::Bytes();
    }
    EXPECT_EQ(grid.samples, expected);
    // Four copies of a line a band, and a little for the bands and the threads.
    EXPECT_LE(bytes, 4 * 4 * k.lineBytes + 1024);
    EXPECT_LT(bytes, grid.samples.size() * sizeof(int32_t) / 32);
  }
}

}  // namespace
