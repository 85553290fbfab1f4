// Heightmaps from PGM and RAW bytes, the height mapping both ways, and resampling into a grid.

#include "import/Heightmap.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "grid/HeightGrid.h"
#include "import/IndexedBitmap.h"
#include "import/ResampleBitmap.h"
#include "tests/support/WholeHeightmap.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

WholeRead Pgm(const std::string& text) {
  return ReadWhole(Bytes(text), [](ByteSource& bytes, HeightmapRows& rows) { return ReadPgm(bytes, rows); });
}

WholeRead Raw(const std::vector<uint8_t>& bytes, RawSize size) {
  return ReadWhole(bytes, [size](ByteSource& source, HeightmapRows& rows) { return ReadRaw16(source, size, rows); });
}

TEST(HeightmapPgm, EightAndSixteenBit) {
  // Comments and any white space between the header numbers; one byte of white space before pixels.
  WholeRead read = Pgm(std::string("P5 # made by hand\n3\t2\n# max\n255\n") +
                       std::string("\x00\x01\xFF\x0A\x20\x7F", 6));
  ASSERT_TRUE(read.heightmap) << read.message;
  EXPECT_EQ(read.heightmap->header.width, 3);
  EXPECT_EQ(read.heightmap->header.height, 2);
  EXPECT_EQ(read.heightmap->header.maxValue, 255u);
  EXPECT_EQ(read.heightmap->values, (std::vector<uint16_t>{0, 1, 255, 10, 32, 127}));

  // Above 255 the values take two bytes, the high byte first; the maximum is the PGM's own.
  read = Pgm(std::string("P5\n2 1\n1000\n") + std::string("\x03\xE8\x01\x02", 4));
  ASSERT_TRUE(read.heightmap) << read.message;
  EXPECT_EQ(read.heightmap->header.maxValue, 1000u);
  EXPECT_EQ(read.heightmap->values, (std::vector<uint16_t>{1000, 258}));

  // A header longer than the first bytes read: a long comment.
  read = Pgm("P5\n# " + std::string(10000, 'c') + "\n1 1 255\n\x07");
  ASSERT_TRUE(read.heightmap) << read.message;
  EXPECT_EQ(read.heightmap->values, (std::vector<uint16_t>{7}));
}

TEST(HeightmapPgm, Refusals) {
  struct Case {
    std::string bytes;
    std::string message;
  };
  const Case cases[] = {
      {"P2\n1 1\n255\n7\n", "plain (P2) PGM is not read; convert it to binary (P5) PGM"},
      {"P5\n2 2\n255\n\x01\x02\x03", "PGM file ends inside its pixels"},
      {"P5\n2 2\n255", "PGM file ends before its pixels"},
      {"P5\n2 x\n255\n", "PGM header is damaged or cut short"},
      {"P5\n2", "PGM header is damaged or cut short"},
      {"P5\n0 2\n255\n", "PGM picture has no pixels"},
      {"P5\n1 1\n0\n\x00", "PGM maximum value must be 1 to 65535"},
      {"P5\n1 1\n70000\n\x00\x00", "PGM maximum value must be 1 to 65535"},
      {"P5\n2 1\n100\n\x64\x65", "PGM value 101 at pixel 1 is above the maximum value 100"},
      {"P5\n100000 100000\n255\n",
       "PGM picture of 100000x100000 pixels is too large (at most 268435456 "
       "pixels, 65536 a side)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    const WholeRead read = Pgm(c.bytes);
    EXPECT_FALSE(read.heightmap);
    EXPECT_EQ(read.message, c.message);
  }
}

TEST(HeightmapRaw, SizedSquareAndRefused) {
  const std::vector<uint8_t> six = {0x01, 0x00, 0x00, 0x01, 0xFF, 0xFF, 0x34, 0x12, 0x00, 0x00, 0x02, 0x00};
  // Little-endian values, top row first.
  WholeRead read = Raw(six, RawSize{3, 2});
  ASSERT_TRUE(read.heightmap) << read.message;
  EXPECT_EQ(read.heightmap->header.width, 3);
  EXPECT_EQ(read.heightmap->header.maxValue, 65535u);
  EXPECT_EQ(read.heightmap->values, (std::vector<uint16_t>{1, 256, 65535, 0x1234, 0, 2}));

  // Without a size only a square fits: 8 bytes are 2 x 2 values.
  const auto square = SquareRawSize(8);
  ASSERT_TRUE(square);
  EXPECT_EQ(square->width, 2);
  EXPECT_EQ(square->height, 2);
  EXPECT_EQ(SquareRawSize(2)->width, 1);
  EXPECT_EQ(SquareRawSize(uint64_t{2} * 16384 * 16384)->width, 16384);
  for (const uint64_t length : {0, 9, 12, 16}) EXPECT_FALSE(SquareRawSize(length)) << length;  // 9: odd
  read = Raw(six, RawSize{2, 2});
  EXPECT_FALSE(read.heightmap);
  EXPECT_EQ(read.message, "RAW file of 12 bytes is not 2x2 16-bit values (8 bytes)");
}

TEST(HeightMappingTest, ParsesLowBelowHigh) {
  EXPECT_EQ(ParseHeightMapping("0:1020")->high, 1020);
  EXPECT_EQ(ParseHeightMapping("-50:-10")->low, -50);
  EXPECT_EQ(ParseHeightMapping("-50:-10")->high, -10);
  for (const char* bad : {"", "5", ":5", "5:", "5:5", "9:3", "a:b", "1:2:3", "0:99999999999", " 0:1"}) {
    EXPECT_FALSE(ParseHeightMapping(bad)) << bad;
  }
}

TEST(HeightMappingTest, ValuesToHeights) {
  struct Case {
    double value;
    uint32_t maxValue;
    HeightMapping mapping;
    int32_t height;
  };
  const Case cases[] = {
      // The default gives 8-bit values exactly 4 x v and 16-bit ones the same range.
      {0, 255, {}, 0},
      {1, 255, {}, 4},
      {255, 255, {}, 1020},
      {65535, 65535, {}, 1020},
      {32767, 65535, {}, 510},  // 509.992...
      {32, 65535, {}, 0},       // 0.498...
      {33, 65535, {}, 1},       // 0.5136...
      {1, 2, {0, 1}, 1},        // exactly one half: away from low
      {1, 2, {-10, -9}, -9},
      {65535, 65535, {-100, 65435}, 65435},
      {100, 255, {-1000, 1000}, -216},  // -1000 + 784.31...
      {0.5, 255, {0, 1020}, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.value) + " of " + std::to_string(c.maxValue));
    EXPECT_EQ(MapValueToHeight(c.value, c.maxValue, c.mapping), c.height);
  }
  EXPECT_EQ(MapHeightToValue(1020, 65535, {}), 65535u);
  EXPECT_EQ(MapHeightToValue(0, 65535, {}), 0u);
  EXPECT_EQ(MapHeightToValue(510, 65535, {}), 32768u);  // 32767.5 rounds up
  EXPECT_EQ(MapHeightToValue(-9, 2, {-10, -9}), 2u);
}

TEST(HeightMappingTest, RoundTrips) {
  // Heights to 16-bit values and back: every height of the default range comes back.
  for (int32_t h = 0; h <= 1020; ++h) {
    ASSERT_EQ(MapValueToHeight(MapHeightToValue(h, 65535, {}), 65535, {}), h);
  }
  // Values to heights and back: every value comes back whenever the heights are at least as many.
  for (const HeightMapping mapping : {HeightMapping{0, 65535}, HeightMapping{-70000, 70000}}) {
    for (uint32_t v = 0; v <= 65535; ++v) {
      ASSERT_EQ(MapHeightToValue(MapValueToHeight(v, 65535, mapping), 65535, mapping), v);
    }
  }
}

TEST(ResampleHeightmapTest, NearestIsTheEditorsImport) {
  // A 21 x 3 palette picture into 9 x 4 samples: the same heights as the editor's own resampling,
  // the rows handed over top first or bottom first.
  IndexedBitmap bitmap;
  bitmap.width = 21;
  bitmap.height = 3;
  for (int i = 0; i < 63; ++i) bitmap.pixels.push_back(static_cast<uint8_t>(i * 4 + 1));
  HeightGrid editor(9, 4);
  ResampleBitmap(editor, bitmap);
  Heightmap map{HeightmapHeader{21, 3, 255, false}, std::vector<uint16_t>(bitmap.pixels.begin(), bitmap.pixels.end())};
  for (const bool bottomUp : {false, true}) {
    HeightGrid ours(9, 4);
    ResampleWhole(ours, map, HeightMapping{}, ResampleFilter::kNearest, bottomUp);
    EXPECT_EQ(ours.samples, editor.samples);
    // Columns 0, 2, 4, 7, 9, 11, 13, 16, 18 of row 0.
    EXPECT_EQ(ours.samples[3], (7 * 4 + 1) * 4);
  }
}

TEST(ResampleHeightmapTest, BilinearPutsCornersOnCorners) {
  const Heightmap map{HeightmapHeader{2, 2, 255, false}, {0, 100, 200, 255}};
  for (const bool bottomUp : {false, true}) {
    HeightGrid grid(3, 3);
    ResampleWhole(grid, map, HeightMapping{0, 255}, ResampleFilter::kBilinear, bottomUp);
    // Halfway between the pixels: the mean of two or four; the corners are the pixels themselves.
    EXPECT_EQ(grid.samples, (std::vector<int32_t>{0, 50, 100,        //
                                                  100, 139, 178,     // 138.75 and 177.5
                                                  200, 228, 255}));  // 227.5
    // At the picture's own size nothing moves.
    HeightGrid same(2, 2);
    ResampleWhole(same, map, HeightMapping{0, 255}, ResampleFilter::kBilinear, bottomUp);
    EXPECT_EQ(same.samples, (std::vector<int32_t>{0, 100, 200, 255}));
  }
}

TEST(ResampleHeightmapTest, EitherRowOrderGivesTheSameSamples) {
  // Smaller, larger and equal grids of an uneven picture, both filters: the rows may come top first
  // or bottom first (a BMP's), and one row's samples never wait for a row not yet come.
  Heightmap map{HeightmapHeader{7, 11, 65535, false}, {}};
  for (int i = 0; i < 77; ++i) map.values.push_back(static_cast<uint16_t>((i * 7919) % 65536));
  for (const ResampleFilter filter : {ResampleFilter::kNearest, ResampleFilter::kBilinear}) {
    for (const auto& [width, height] : {std::pair{3, 4}, std::pair{7, 11}, std::pair{13, 29}, std::pair{1, 1}}) {
      SCOPED_TRACE(std::to_string(width) + "x" + std::to_string(height));
      HeightGrid down(width, height), up(width, height);
      ResampleWhole(down, map, HeightMapping{}, filter, false);
      ResampleWhole(up, map, HeightMapping{}, filter, true);
      EXPECT_EQ(down.samples, up.samples);
    }
  }
}

}  // namespace
