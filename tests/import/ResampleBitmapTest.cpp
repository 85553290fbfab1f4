#include "import/ResampleBitmap.h"

#include <gtest/gtest.h>

#include <utility>
#include <vector>

#include "BmpBytes.h"
#include "grid/HeightGrid.h"
#include "import/IndexedBitmap.h"

namespace {

// A picture that records every read and answers index (x + y) mod 256, without pixels of its own.
class RecordingBitmap : public IndexedBitmap {
 public:
  RecordingBitmap(int32_t pictureWidth, int32_t pictureHeight) {
    width = pictureWidth;
    height = pictureHeight;
  }
  uint8_t IndexAt(int32_t x, int32_t y) const override {
    reads.emplace_back(x, y);
    return static_cast<uint8_t>((x + y) % 256);
  }
  mutable std::vector<std::pair<int32_t, int32_t>> reads;
};

struct AxisCase {
  int32_t pictureSide;
  int32_t gridSide;
  std::vector<int32_t> expected;
};

// Worked by hand from float steps of picture / grid, summed one step at a time and truncated:
// 4 / 12 summed ten times is 2.9999998, so the tenth sample still takes column 2.
const AxisCase kAxisCases[] = {
    {10, 4, {0, 2, 5, 7}},
    {4, 12, {0, 0, 0, 1, 1, 1, 2, 2, 2, 2, 3, 3}},
    {21, 9, {0, 2, 4, 7, 9, 11, 13, 16, 18}},
    {3, 3, {0, 1, 2}},
};

TEST(ResampleBitmap, ColumnsTakenAlongARow) {
  for (const AxisCase& c : kAxisCases) {
    SCOPED_TRACE(c.pictureSide);
    RecordingBitmap bitmap(c.pictureSide, 1);
    HeightGrid grid(c.gridSide, 1);
    ResampleBitmap(grid, bitmap);
    ASSERT_EQ(bitmap.reads.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(bitmap.reads[i], std::make_pair(c.expected[i], 0)) << "sample " << i;
      EXPECT_EQ(grid.samples[i], c.expected[i] * 4);
    }
  }
}

TEST(ResampleBitmap, RowsTakenDownAColumn) {
  for (const AxisCase& c : kAxisCases) {
    SCOPED_TRACE(c.pictureSide);
    RecordingBitmap bitmap(1, c.pictureSide);
    HeightGrid grid(1, c.gridSide);
    ResampleBitmap(grid, bitmap);
    ASSERT_EQ(bitmap.reads.size(), c.expected.size());
    for (size_t i = 0; i < c.expected.size(); ++i) {
      EXPECT_EQ(bitmap.reads[i], std::make_pair(0, c.expected[i])) << "row " << i;
    }
  }
}

TEST(ResampleBitmap, RowMajorOrderTopRowFirst) {
  // The 3 x 2 picture whose file rows are 10 11 12 and 20 21 22: grid row 0 takes the top row.
  IndexedBitmap bitmap;
  ASSERT_TRUE(
      bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 2}, PaddedRows({{10, 11, 12}, {20, 21, 22}})))
          .loaded);
  HeightGrid grid(3, 2);
  grid.scale = 32.0f;
  ResampleBitmap(grid, bitmap);
  EXPECT_EQ(grid.samples, (std::vector<int32_t>{80, 84, 88, 40, 44, 48}));
  EXPECT_EQ(grid.scale, 32.0f);
  EXPECT_FALSE(grid.path.has_value());
}

TEST(ResampleBitmap, HeightIsFourTimesTheIndexWhateverThePalette) {
  // One row 0 255 7: palette entries are set, but only the indices count.
  IndexedBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 1}, PaddedRows({{0, 255, 7}}))).loaded);
  HeightGrid grid(3, 1);
  grid.samples = {-5, -5, -5};
  ResampleBitmap(grid, bitmap);
  EXPECT_EQ(grid.samples, (std::vector<int32_t>{0, 1020, 28}));
}

TEST(ResampleBitmap, LongAxesStayInsideThePicture) {
  // Past about 8000 samples the float sum of 2 / 20000 reaches 2.0, one column past the picture.
  constexpr int32_t kSamples = 20000;
  const float step = static_cast<float>(2.0 / kSamples);
  float position = 0.0f;
  int32_t beyond = 0;
  for (int32_t i = 0; i < kSamples; ++i, position = position + step)
    beyond += static_cast<int32_t>(position) >= 2;
  ASSERT_GT(beyond, 0) << "the float sum no longer overshoots; the case tests nothing";

  for (bool alongRows : {true, false}) {
    SCOPED_TRACE(alongRows ? "columns" : "rows");
    RecordingBitmap bitmap(alongRows ? 2 : 1, alongRows ? 1 : 2);
    HeightGrid grid(alongRows ? kSamples : 1, alongRows ? 1 : kSamples);
    ResampleBitmap(grid, bitmap);
    ASSERT_EQ(bitmap.reads.size(), static_cast<size_t>(kSamples));
    int32_t last = 0;
    for (const auto& [x, y] : bitmap.reads) {
      ASSERT_GE(x, 0);
      ASSERT_LT(x, bitmap.width);
      ASSERT_GE(y, 0);
      ASSERT_LT(y, bitmap.height);
      const int32_t along = alongRows ? x : y;
      ASSERT_GE(along, last);  // never steps back
      last = along;
    }
    EXPECT_EQ(last, 1);  // the last column or row is reached, and held
  }
}

TEST(ResampleBitmap, ABitmapWithoutPixelsGivesZeros) {
  IndexedBitmap bitmap;
  HeightGrid grid(4, 3);
  grid.samples.assign(12, 9);
  ResampleBitmap(grid, bitmap);
  EXPECT_EQ(grid.samples, std::vector<int32_t>(12, 0));
}

}  // namespace
