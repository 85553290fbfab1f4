#include "import/IndexedBitmap.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "BmpBytes.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

// A directory of its own for each test, removed afterwards.
class BitmapFileTest : public ::testing::Test {
 protected:
  std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
    return folder_.Write(name, bytes);
  }

  TemporaryFolder folder_;
};

// The 3 x 2 picture whose file rows are 10 11 12 and then 20 21 22, each with one filler byte.
std::vector<uint8_t> ThreeByTwo() {
  return MakeBmp({.width = 3, .height = 2}, PaddedRows({{10, 11, 12}, {20, 21, 22}}));
}

void ExpectPixels(const IndexedBitmap& bitmap, const std::vector<std::vector<uint8_t>>& topRowFirst) {
  ASSERT_EQ(bitmap.height, static_cast<int32_t>(topRowFirst.size()));
  for (int32_t y = 0; y < bitmap.height; ++y) {
    ASSERT_EQ(bitmap.width, static_cast<int32_t>(topRowFirst[y].size()));
    for (int32_t x = 0; x < bitmap.width; ++x) {
      EXPECT_EQ(bitmap.IndexAt(x, y), topRowFirst[y][x]) << "x " << x << " y " << y;
    }
  }
}

void ExpectRefused(const IndexedBitmap& bitmap, const BitmapLoadResult& result, const std::string& message) {
  EXPECT_FALSE(result.loaded);
  EXPECT_EQ(result.message, message);
  EXPECT_TRUE(bitmap.pixels.empty());
  EXPECT_EQ(bitmap.width, 0);
  EXPECT_EQ(bitmap.height, 0);
  EXPECT_EQ(bitmap.IndexAt(0, 0), 0);
}

TEST(IndexedBitmap, LastFileRowIsTheTopRow) {
  IndexedBitmap bitmap;
  const BitmapLoadResult result = bitmap.LoadFromBytes(ThreeByTwo());
  ASSERT_TRUE(result.loaded) << result.message;
  EXPECT_EQ(result.message, "");
  EXPECT_EQ(bitmap.IndexAt(0, 0), 20);
  EXPECT_EQ(bitmap.IndexAt(2, 0), 22);
  EXPECT_EQ(bitmap.IndexAt(2, 1), 12);
  ExpectPixels(bitmap, {{20, 21, 22}, {10, 11, 12}});
  // The palette is kept as stored: entry 200 was written as blue 200, green 55, red 100.
  EXPECT_EQ(bitmap.palette[200][0], 200);
  EXPECT_EQ(bitmap.palette[200][1], 55);
  EXPECT_EQ(bitmap.palette[200][2], 100);
  EXPECT_EQ(bitmap.fileHeader[0], 'B');
  EXPECT_EQ(bitmap.infoHeader[14], 8);
}

TEST(IndexedBitmap, RowsArePaddedToWholeWordsButTheLastFillerIsNotNeeded) {
  struct Case {
    int32_t width;
    size_t stride;
  };
  for (const Case& c : {Case{4, 4}, Case{5, 8}, Case{1, 4}, Case{7, 8}}) {
    SCOPED_TRACE(c.width);
    std::vector<uint8_t> bottom, top;
    for (int32_t x = 0; x < c.width; ++x) {
      bottom.push_back(static_cast<uint8_t>(100 + x));
      top.push_back(static_cast<uint8_t>(200 + x));
    }
    std::vector<uint8_t> data = PaddedRows({bottom, top});
    ASSERT_EQ(data.size(), 2 * c.stride);
    data.resize(c.stride + c.width);  // the file ends with the top row's last index
    IndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromBytes(MakeBmp({.width = c.width, .height = 2}, data)).loaded);
    ExpectPixels(bitmap, {top, bottom});

    data.pop_back();  // one index short
    ExpectRefused(bitmap, bitmap.LoadFromBytes(MakeBmp({.width = c.width, .height = 2}, data)),
                  "ReadFile failed(0)");
  }
}

TEST(IndexedBitmap, OtherBitCountsAreNotEightBit) {
  for (uint16_t bits : {1, 4, 16, 24, 32}) {
    SCOPED_TRACE(bits);
    IndexedBitmap bitmap;
    ExpectRefused(
        bitmap,
        bitmap.LoadFromBytes(MakeBmp({.width = 2, .height = 2, .bitCount = bits}, std::vector<uint8_t>(16))),
        "BMP is not 8-bit!");
  }
}

TEST(IndexedBitmap, FilesOfAtMostFourteenBytesAreNotEightBit) {
  const std::vector<uint8_t> whole = ThreeByTwo();
  for (size_t size = 1; size <= 14; ++size) {
    SCOPED_TRACE(size);
    IndexedBitmap bitmap;
    ExpectRefused(bitmap, bitmap.LoadFromBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + size)),
                  "BMP is not 8-bit!");
  }
  IndexedBitmap bitmap;
  ExpectRefused(bitmap, bitmap.LoadFromBytes({}), "");
}

TEST(IndexedBitmap, FilesCutShort) {
  const std::vector<uint8_t> whole = ThreeByTwo();  // headers 54, palette to 1078, rows to 1086
  struct Case {
    size_t size;
    const char* message;
  };
  const Case cases[] = {
      {30, ""},                    // the bit count is in, the palette read gets nothing: silent
      {54, ""},                    // the info header is whole, the palette read gets nothing
      {60, "ReadFile failed(0)"},  // some of the palette: accepted, then no rows
      {1078, "ReadFile failed(0)"},
      {1081, "ReadFile failed(0)"},  // inside the first row
      {1084, "ReadFile failed(0)"},  // one index short of the second row
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    IndexedBitmap bitmap;
    ExpectRefused(bitmap, bitmap.LoadFromBytes(std::vector<uint8_t>(whole.begin(), whole.begin() + c.size)),
                  c.message);
  }
}

TEST(IndexedBitmap, NegativeHeightStoresTheTopRowFirst) {
  IndexedBitmap bitmap;
  ASSERT_TRUE(
      bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = -2}, PaddedRows({{10, 11, 12}, {20, 21, 22}})))
          .loaded);
  ExpectPixels(bitmap, {{10, 11, 12}, {20, 21, 22}});
}

TEST(IndexedBitmap, ShortPaletteAndDataOffset) {
  const std::vector<uint8_t> rows = PaddedRows({{0, 1, 1}, {1, 0, 0}});
  const std::vector<std::vector<uint8_t>> expected = {{1, 0, 0}, {0, 1, 1}};
  // Two colours, pixels right after them (offset 62).
  {
    IndexedBitmap bitmap;
    ASSERT_TRUE(bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 2, .colourCount = 2}, rows)).loaded);
    ExpectPixels(bitmap, expected);
    EXPECT_EQ(bitmap.palette[1][1], 254);
    EXPECT_EQ(bitmap.palette[2][1], 0);  // beyond the file's palette
  }
  // Two colours, then a gap that bfOffBits steps over.
  {
    IndexedBitmap bitmap;
    const std::vector<uint8_t> gap(10, 0xEE);
    ASSERT_TRUE(
        bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 2, .colourCount = 2, .gap = gap}, rows)).loaded);
    ExpectPixels(bitmap, expected);
  }
  // An offset inside the palette, or past the end of the file, is not plausible: right after the palette.
  for (int64_t offBits : {0, 60, 100000}) {
    SCOPED_TRACE(offBits);
    IndexedBitmap bitmap;
    ASSERT_TRUE(
        bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 2, .colourCount = 2, .offBits = offBits}, rows))
            .loaded);
    ExpectPixels(bitmap, expected);
  }
  IndexedBitmap bitmap;
  ExpectRefused(bitmap, bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 2, .colourCount = 257}, rows)),
                "BMP palette of 257 colours is not supported!");
}

TEST(IndexedBitmap, LongerInfoHeaders) {
  for (uint32_t infoSize : {52u, 56u, 108u, 124u}) {
    SCOPED_TRACE(infoSize);
    IndexedBitmap bitmap;
    ASSERT_TRUE(bitmap
                    .LoadFromBytes(MakeBmp({.width = 3, .height = 2, .infoSize = infoSize, .colourCount = 3},
                                           PaddedRows({{0, 1, 2}, {2, 1, 0}})))
                    .loaded);
    ExpectPixels(bitmap, {{2, 1, 0}, {0, 1, 2}});
    EXPECT_EQ(bitmap.palette[2][0], 2);  // read from 14 + infoSize on
  }
  // Other sizes (the 12-byte core header among them) are refused; the size field is patched in.
  for (uint32_t infoSize : {0u, 12u, 64u, 200u}) {
    SCOPED_TRACE(infoSize);
    std::vector<uint8_t> file = MakeBmp({.width = 3, .height = 2}, PaddedRows({{0, 1, 2}, {2, 1, 0}}));
    for (int i = 0; i < 4; ++i) file[14 + i] = static_cast<uint8_t>(infoSize >> (8 * i));
    IndexedBitmap bitmap;
    ExpectRefused(bitmap, bitmap.LoadFromBytes(file),
                  "BMP header size " + std::to_string(infoSize) + " is not supported!");
  }
}

TEST(IndexedBitmap, OnlyUncompressedAndRle8) {
  for (uint32_t compression : {2u, 3u, 4u, 5u, 6u, 99u}) {
    SCOPED_TRACE(compression);
    IndexedBitmap bitmap;
    ExpectRefused(bitmap,
                  bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 2, .compression = compression},
                                               PaddedRows({{0, 1, 2}, {2, 1, 0}}))),
                  "BMP compression " + std::to_string(compression) + " is not supported!");
  }
}

TEST(IndexedBitmap, SizesOutsideTheLimitsAreRefused) {
  struct Case {
    int32_t width;
    int32_t height;
    const char* message;
  };
  const Case cases[] = {
      {0, 2, "BMP size 0x2 is not supported!"},
      {3, 0, "BMP size 3x0 is not supported!"},
      {-3, 2, "BMP size -3x2 is not supported!"},
      {32769, 1, "BMP size 32769x1 is not supported!"},
      {1, 32769, "BMP size 1x32769 is not supported!"},
      {1, -32769, "BMP size 1x-32769 is not supported!"},
      {1, INT32_MIN, "BMP size 1x-2147483648 is not supported!"},
      {INT32_MAX, INT32_MAX, "BMP size 2147483647x2147483647 is not supported!"},
      // Within the limits, but the rows would not fit in the file: refused before any allocation.
      {32768, 32768, "ReadFile failed(0)"},
      {32768, -32768, "ReadFile failed(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    IndexedBitmap bitmap;
    ExpectRefused(
        bitmap,
        bitmap.LoadFromBytes(MakeBmp({.width = c.width, .height = c.height}, std::vector<uint8_t>(64))),
        c.message);
  }
}

TEST(IndexedBitmap, Rle8RunsDeltasAndUnsetPixels) {
  // 5 x 3, bottom row first in the stream.
  const std::vector<uint8_t> stream = {
      3,    7,    2, 9,        // bottom row: three 7s, two 9s
      0,    0,                 // end of line
      0,    3,    1, 2, 3, 0,  // middle row: literal 1 2 3, padded to a word
      0,    2,    1, 1,        // delta: one right, one row up, to column 4 of the top row
      1,    5,                 // one 5
      0,    1,                 // end of bitmap
      0x55, 0x55,              // ignored
  };
  IndexedBitmap bitmap;
  const BitmapLoadResult result =
      bitmap.LoadFromBytes(MakeBmp({.width = 5, .height = 3, .compression = 1}, stream));
  ASSERT_TRUE(result.loaded) << result.message;
  ExpectPixels(bitmap, {{0, 0, 0, 0, 5}, {1, 2, 3, 0, 0}, {7, 7, 7, 9, 9}});
}

TEST(IndexedBitmap, Rle8ValidForms) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> stream;
    std::vector<std::vector<uint8_t>> expected;
  };
  const Case cases[] = {
      // Encoders such as ImageMagick run through the row's filler; those indices are dropped.
      {"run into filler", 3, 2, {4, 6, 0, 0, 0, 4, 1, 2, 2, 9, 0, 1}, {{1, 2, 2}, {6, 6, 6}}},
      {"literal into filler", 3, 1, {0, 4, 1, 2, 3, 4, 0, 1}, {{1, 2, 3}}},
      {"no end of bitmap after the last line", 2, 2, {2, 1, 0, 0, 2, 3, 0, 0}, {{3, 3}, {1, 1}}},
      {"no end of line either", 2, 2, {2, 1, 0, 0, 2, 3}, {{3, 3}, {1, 1}}},
      {"end of bitmap at once", 2, 2, {0, 1}, {{0, 0}, {0, 0}}},
      {"delta to the end of a row", 3, 2, {0, 2, 4, 0, 0, 0, 1, 8, 0, 1}, {{8, 0, 0}, {0, 0, 0}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedBitmap bitmap;
    const BitmapLoadResult result =
        bitmap.LoadFromBytes(MakeBmp({.width = c.width, .height = c.height, .compression = 1}, c.stream));
    ASSERT_TRUE(result.loaded) << result.message;
    ExpectPixels(bitmap, c.expected);
  }
  // A top-down RLE8 picture takes its first stream row as the top row.
  IndexedBitmap bitmap;
  ASSERT_TRUE(
      bitmap.LoadFromBytes(MakeBmp({.width = 2, .height = -2, .compression = 1}, {2, 1, 0, 0, 2, 3, 0, 1}))
          .loaded);
  ExpectPixels(bitmap, {{1, 1}, {3, 3}});
}

TEST(IndexedBitmap, Rle8OutsideThePictureOrCutShort) {
  struct Case {
    const char* name;
    int32_t width;
    int32_t height;
    std::vector<uint8_t> stream;
    const char* message;
  };
  const char* outside = "BMP RLE8 data runs outside the picture!";
  const Case cases[] = {
      {"run past the padded row", 3, 2, {5, 1, 0, 1}, outside},
      {"second run past the row", 3, 2, {3, 1, 2, 1, 0, 1}, outside},
      {"literal past the row", 3, 2, {0, 5, 1, 2, 3, 4, 5, 0, 0, 1}, outside},
      {"delta past the right edge", 3, 2, {0, 2, 5, 0, 0, 1}, outside},
      {"delta past the top", 3, 2, {0, 2, 0, 2, 1, 1, 0, 1}, outside},
      {"delta far past the top", 3, 2, {0, 2, 255, 255, 1, 1, 0, 1}, outside},
      {"run after the last line", 2, 1, {2, 1, 0, 0, 1, 1, 0, 1}, outside},
      {"literal after the last line", 2, 1, {0, 0, 0, 3, 1, 2, 3, 0}, outside},
      {"line end after the last line", 2, 1, {0, 0, 0, 0, 0, 1}, outside},
      {"stream ends in the first row", 3, 2, {2, 1}, "ReadFile failed(0)"},
      {"empty stream", 3, 2, {}, "ReadFile failed(0)"},
      {"literal cut off", 3, 2, {0, 3, 1, 2}, "ReadFile failed(0)"},
      {"delta cut off", 3, 2, {0, 2, 1}, "ReadFile failed(0)"},
      {"half a pair", 3, 2, {0, 0, 3}, "ReadFile failed(0)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexedBitmap bitmap;
    ExpectRefused(
        bitmap,
        bitmap.LoadFromBytes(MakeBmp({.width = c.width, .height = c.height, .compression = 1}, c.stream)),
        c.message);
  }
}

TEST(IndexedBitmap, Rle8TooLargeForItsDataIsRefused) {
  // Two bytes set at most 255 pixels, so a stream claims at most 255 pixels for every two of its bytes;
  // end of bitmap at once would leave every pixel 0, but a larger claim is refused before allocating.
  struct Case {
    int32_t width;
    int32_t height;
    std::vector<uint8_t> stream;
    bool loaded;
  };
  const Case cases[] = {
      {255, 1, {255, 7}, true},        {256, 1, {0, 1}, false},     {255, 2, {255, 7, 0, 1}, true},
      {255, 3, {255, 7, 0, 1}, false}, {4096, 4096, {0, 1}, false}, {32768, 32768, {0, 1}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
    IndexedBitmap bitmap;
    const BitmapLoadResult result =
        bitmap.LoadFromBytes(MakeBmp({.width = c.width, .height = c.height, .compression = 1}, c.stream));
    if (c.loaded) {
      ASSERT_TRUE(result.loaded) << result.message;
      EXPECT_EQ(bitmap.IndexAt(c.width - 1, c.height - 1), 7);
    } else {
      ExpectRefused(
          bitmap, result,
          "BMP size " + std::to_string(c.width) + "x" + std::to_string(c.height) + " is not supported!");
    }
  }
}

TEST(IndexedBitmap, IndexAtWithoutPixelsOrOutsideIsZero) {
  IndexedBitmap empty;
  EXPECT_EQ(empty.IndexAt(0, 0), 0);
  IndexedBitmap bitmap;
  ASSERT_TRUE(bitmap.LoadFromBytes(ThreeByTwo()).loaded);
  EXPECT_EQ(bitmap.IndexAt(3, 0), 0);
  EXPECT_EQ(bitmap.IndexAt(0, 2), 0);
  EXPECT_EQ(bitmap.IndexAt(-1, 0), 0);
  // A failed load afterwards releases the picture.
  ExpectRefused(bitmap, bitmap.LoadFromBytes(MakeBmp({.width = 3, .height = 2, .bitCount = 24}, {})),
                "BMP is not 8-bit!");
}

TEST_F(BitmapFileTest, LoadReadsTheFile) {
  IndexedBitmap bitmap;
  const BitmapLoadResult result = bitmap.Load(Write("three.bmp", ThreeByTwo()));
  ASSERT_TRUE(result.loaded) << result.message;
  ExpectPixels(bitmap, {{20, 21, 22}, {10, 11, 12}});

  std::vector<uint8_t> cut = ThreeByTwo();
  cut.resize(cut.size() - 3);
  ExpectRefused(bitmap, bitmap.Load(Write("cut.bmp", cut)), "ReadFile failed(0)");
  ExpectRefused(bitmap, bitmap.Load(Write("short.bmp", {'B', 'M', 0, 0})), "BMP is not 8-bit!");
}

TEST_F(BitmapFileTest, SilentFailures) {
  IndexedBitmap bitmap;
  ExpectRefused(bitmap, bitmap.Load(folder_.PathOf("missing.bmp")), "");
  ExpectRefused(bitmap, bitmap.Load(Write("empty.bmp", {})), "");
  // A directory opens but reads nothing.
  ExpectRefused(bitmap, bitmap.Load(folder_.path().string()), "");
}

TEST_F(BitmapFileTest, FilesBeyondTheLimitAreNotRead) {
  const std::string path = Write("huge.bmp", ThreeByTwo());
  fs::resize_file(path, static_cast<uintmax_t>(kMaxBitmapFileBytes) + 1);  // sparse: costs no disk
  IndexedBitmap bitmap;
  ExpectRefused(bitmap, bitmap.Load(path), "BMP file is too large!");
}

}  // namespace
