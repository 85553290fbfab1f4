/*
 * Pins down the grid container: what a new one holds, which sizes are accepted and how reads past
 * the edges wrap. Samples are written straight into the vector and read back through Sample, so
 * the storage order, column + row * width, is checked along with the wrapping.
 */
#include "grid/HeightGrid.h"

#include <gtest/gtest.h>

namespace {

TEST(HeightGridTest, NewGridIsZeroWithDefaultSpacingAndNoPath) {
  HeightGrid grid(3, 2);
  EXPECT_EQ(grid.width, 3);
  EXPECT_EQ(grid.height, 2);
  EXPECT_EQ(grid.scale, 64.0f);
  EXPECT_FALSE(grid.path.has_value());
  ASSERT_EQ(grid.samples.size(), 6u);
  for (int32_t sample : grid.samples) EXPECT_EQ(sample, 0);
}

TEST(HeightGridTest, SizesOutsideTheLimitsAreRefused) {
  EXPECT_TRUE(GridSizeAllowed(1, 1));
  EXPECT_TRUE(GridSizeAllowed(kMaxGridSamples, 1));
  EXPECT_TRUE(GridSizeAllowed(8192, 8192));  // exactly 64 Mi samples
  EXPECT_FALSE(GridSizeAllowed(8192, 8193));
  EXPECT_FALSE(GridSizeAllowed(0, 5));
  EXPECT_FALSE(GridSizeAllowed(5, 0));
  EXPECT_FALSE(GridSizeAllowed(-3, -3));
  // A product that wraps to a small number in 64 bits must not slip through.
  EXPECT_FALSE(GridSizeAllowed(int64_t{1} << 32, int64_t{1} << 32));
  // Nothing wraps here: the product is 2^40 itself, refused for its size although one side is 1.
  EXPECT_FALSE(GridSizeAllowed(int64_t{1} << 40, 1));

  EXPECT_EQ(HeightGrid::Create(0, 3), nullptr);
  // 8193 * 8192 is 8192 samples over the largest grid accepted above; Create answers with null.
  EXPECT_EQ(HeightGrid::Create(8193, 8192), nullptr);
  auto grid = HeightGrid::Create(5, 4);
  ASSERT_NE(grid, nullptr);
  EXPECT_EQ(grid->samples.size(), 20u);
}

TEST(HeightGridTest, SampleWrapsOneStepBeyondEachEdge) {
  HeightGrid grid(4, 3);
  // Every sample distinct: 100 * row + column + 1.
  for (int32_t r = 0; r < 3; ++r)
    for (int32_t c = 0; c < 4; ++c) grid.samples[c + r * 4] = 100 * r + c + 1;

  struct Case {
    int32_t c, r;         // as passed
    int32_t column, row;  // the sample expected
  };
  const Case cases[] = {
      {-1, 0, 3, 0}, {4, 2, 0, 2}, {-1, -1, 3, 2}, {2, 3, 2, 0},
      {1, 1, 1, 1},  {4, 3, 0, 0}, {-4, -3, 0, 0}, {7, 5, 3, 2},  // the far ends of the one-step range
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(testing::Message() << "Sample(" << k.c << ", " << k.r << ")");
    EXPECT_EQ(grid.Sample(k.c, k.r), static_cast<double>(100 * k.row + k.column + 1));
  }

  // Index 1 is column 1 of row 0. A negative height must keep its sign when Sample turns it into a
  // double.
  grid.samples[1] = -5;
  EXPECT_EQ(grid.Sample(1, 0), -5.0);
}

}  // namespace
