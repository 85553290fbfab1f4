// scarpwork-cli import of elevation models: the picture's own size, values kept as heights, a
// window of pixels, and nodata samples.

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "tests/support/WholeHeightmap.h"
#include "tests/tools/CliFixture.h"
#include "tests/tools/PngFixture.h"
#include "tools/formats/HeightmapInput.h"

namespace {

// A 16-bit grey PNG of the values, row by row (big-endian, as PNG stores them).
std::vector<uint8_t> Png16(uint32_t width, const std::vector<uint16_t>& values) {
  std::vector<std::vector<uint8_t>> rows;
  for (size_t at = 0; at < values.size(); at += width) {
    std::vector<uint8_t> row;
    for (size_t i = at; i < at + width; ++i) {
      row.push_back(static_cast<uint8_t>(values[i] >> 8));
      row.push_back(static_cast<uint8_t>(values[i] & 0xFF));
    }
    rows.push_back(row);
  }
  return MakePng(width, static_cast<uint32_t>(values.size() / width), 16, PNG_COLOR_TYPE_GRAY, rows);
}

using ElevationImportTest = CliTest;

// A small elevation model in metres (236..1076, as GDAL writes a UInt16 PNG) 30 m a sample: the
// picture's own size, the values as heights and the spacing in the same metres keep its proportions.
TEST_F(ElevationImportTest, ThePicturesOwnSizeOneSampleAPixel) {
  const std::vector<uint16_t> metres = {236, 300, 410, 520, 610,  //
                                        250, 480, 700, 900, 1076,  //
                                        240, 260, 330, 455, 780};
  const std::string dem = WriteBytes("dem.png", Png16(5, metres));
  const std::string grid = PathOf("dem.scg");
  Outcome outcome = Run({"import", dem, grid, "--heights", "keep", "--spacing", "30"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  auto made = Grid(grid);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->width, 5);  // 5 x 3 pixels: 4 x 2 cells, not 6 x 4 samples
  EXPECT_EQ(made->height, 3);
  EXPECT_EQ(made->scale, 30.0f);
  EXPECT_EQ(made->samples, std::vector<int32_t>(metres.begin(), metres.end()));
  // 120 m across, 840 m of relief: the OBJ's extents say the same.
  outcome = Run({"export", grid, "-", "--format", "obj", "--up", "z"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("\nv 120 0 780\n"), std::string::npos);  // south-east corner
  EXPECT_NE(outcome.out.find("\nv 0 60 236\n"), std::string::npos);   // north-west corner

  // Without --spacing the samples are 32 apart; without --heights values map onto 0..1020; the
  // bilinear filter at the picture's own size changes nothing.
  ASSERT_EQ(Run({"import", dem, grid, "--filter", "bilinear"}).status, 0);
  made = Grid(grid);
  EXPECT_EQ(made->scale, 32.0f);
  EXPECT_EQ(made->samples[0], 4);   // 236 * 1020 / 65535 = 3.67
  EXPECT_EQ(made->samples[9], 17);  // 1076 * 1020 / 65535 = 16.75

  // An 8-bit picture's values are kept as they are too (not times 4).
  const std::string grey = WriteBytes("grey.png", MakePng(2, 2, 8, PNG_COLOR_TYPE_GRAY, {{7, 255}, {0, 1}}));
  ASSERT_EQ(Run({"import", grey, grid, "--heights", "keep"}).status, 0);
  EXPECT_EQ(Grid(grid)->samples, (std::vector<int32_t>{7, 255, 0, 1}));
  // The four-argument form still resamples: 2 x 2 pixels onto 3 x 3 cells.
  ASSERT_EQ(Run({"import", grey, "3x3", "8", grid, "--heights", "keep"}).status, 0);
  EXPECT_EQ(Grid(grid)->samples,
            (std::vector<int32_t>{7, 7, 255, 255, 7, 7, 255, 255, 0, 0, 1, 1, 0, 0, 1, 1}));
}

// A window of pixels is taken before anything else: the nodata count and the size are the window's.
TEST_F(ElevationImportTest, ACropAndNodata) {
  const std::vector<uint16_t> values = {0,  0,  0,   0,  //
                                        0,  50, 60,  0,  //
                                        0,  70, 0,   90,  //
                                        80, 40, 100, 0};
  const std::vector<int32_t> values32(values.begin(), values.end());
  const std::string dem = WriteBytes("holes.png", Png16(4, values));
  const std::string grid = PathOf("holes.scg");
  struct Case {
    std::vector<std::string> options;
    std::vector<int32_t> samples;
    std::string err;
  };
  const Case cases[] = {
      {{"--crop", "1,1,3,2"}, {50, 60, 0, 70, 0, 90}, ""},
      {{"--crop", "1,1,3,2", "--nodata", "0"},
       {50, 60, 50, 70, 50, 90},
       "scarpwork-cli: 2 samples were the nodata value 0, set to height 50\n"},
      {{"--nodata", "0"},
       {40, 40, 40, 40, 40, 50, 60, 40, 40, 70, 40, 90, 80, 40, 100, 40},
       "scarpwork-cli: 9 samples were the nodata value 0, set to height 40\n"},
      {{"--nodata", "7"},
       values32,
       "scarpwork-cli: 0 samples were the nodata value 7, set to height 0\n"},
      // Heights v - 100; --fill is a height under that mapping.
      {{"--heights", "-100:65435", "--crop=1,1,3,3", "--nodata", "0", "--fill", "-20"},
       {-50, -40, -20, -30, -20, -10, -60, 0, -20},
       "scarpwork-cli: 3 samples were the nodata value 0, set to height -20\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1]);
    std::vector<std::string> arguments = {"import", dem, grid, "--heights", "keep"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(Grid(grid)->samples, c.samples);
  }
}

// A PNG's decoding tells how far it has come (the import's progress), every 64 rows.
TEST_F(ElevationImportTest, DecodingReportsItsRows) {
  std::vector<uint16_t> values(130);
  for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<uint16_t>(i * 500);
  const std::vector<uint8_t> png = Png16(1, values);
  std::vector<double> reports;
  const WholeRead read = ReadWhole(png, [&](ByteSource& bytes, HeightmapRows& rows) {
    return DecodeHeightmap(bytes, std::nullopt, rows, [&](double fraction) { reports.push_back(fraction); });
  });
  ASSERT_TRUE(read.heightmap) << read.message;
  EXPECT_EQ(read.heightmap->values, values);
  EXPECT_EQ(reports, (std::vector<double>{64.0 / 130.0, 128.0 / 130.0}));
}

TEST_F(ElevationImportTest, Refusals) {
  const std::string dem = WriteBytes("dem.png", Png16(3, {0, 0, 0, 0, 0, 0}));
  const std::string line = WriteBytes("line.png", Png16(1, {5, 6, 7}));
  const std::string grid = PathOf("out.scg");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string first;  // the first line of stderr
  };
  const Case cases[] = {
      {{"import", dem, grid, "--nodata", "0"},
       1,
       "scarpwork-cli: every sample of the picture is the nodata value 0: there is no height to keep"},
      {{"import", line, grid}, 1, "scarpwork-cli: a picture of 1x3 pixels makes no grid at its own size: it takes at least 2x2"},
      {{"import", dem, grid, "--crop", "1,0,3,2"},
       2,
       "scarpwork-cli: import: --crop 1,0,3,2 reaches past the picture of 3x2 pixels"},
      {{"import", dem, grid, "--crop", "0,0,0,2"},
       2,
       "scarpwork-cli: import: --crop takes X,Y,WIDTH,HEIGHT in pixels (X, Y from 0; WIDTH, HEIGHT from 1): "
       "0,0,0,2"},
      {{"import", dem, grid, "--crop", "1,2,3"},
       2,
       "scarpwork-cli: import: --crop takes X,Y,WIDTH,HEIGHT in pixels (X, Y from 0; WIDTH, HEIGHT from 1): "
       "1,2,3"},
      {{"import", dem, grid, "--fill", "3"},
       2,
       "scarpwork-cli: import: --fill gives the height of nodata samples: give --nodata V too"},
      {{"import", dem, grid, "--nodata", "65536"},
       2,
       "scarpwork-cli: import: --nodata takes a picture value 0 to 65535: 65536"},
      {{"import", dem, grid, "--nodata", "1", "--fill", "70000", "--heights", "keep"},
       2,
       "scarpwork-cli: import: --fill 70000 lies outside the heights 0:65535 that the picture maps onto"},
      {{"import", dem, grid, "--spacing", "0.5"},
       2,
       "scarpwork-cli: import: the scale (the samples' spacing) takes 1 or more: 0.5"},
      {{"import", dem, "2x1", "32", grid, "--spacing", "4"},
       2,
       "scarpwork-cli: import: --spacing is for the picture's own size (PICTURE OUT.scg); SCALE gives it here"},
      {{"import", dem, "2x1", grid},
       2,
       "scarpwork-cli: import: takes 2 or 4 arguments (PICTURE [WIDTHxHEIGHT SCALE] OUT.scg), not 3"},
      {{"import", dem, grid, "--heights", "kept"},
       2,
       "scarpwork-cli: import: --heights takes LOW:HIGH, two whole numbers with LOW below HIGH, or keep: kept"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.first);
    EXPECT_FALSE(fs::exists(grid));
  }
}

}  // namespace
