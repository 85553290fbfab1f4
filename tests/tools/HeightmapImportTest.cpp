// scarpwork-cli import of PNG, PGM and RAW heightmaps, told by content, and its refusals.

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/tools/CliFixture.h"
#include "tests/tools/PngFixture.h"
#include "tools/formats/HeightmapInput.h"

namespace {

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

class HeightmapImportTest : public CliTest {
 protected:
  // Imports the file at the picture's own size (cells one fewer than pixels) and returns the heights.
  std::vector<int32_t> Import(const std::string& picture, const std::string& size,
                              const std::vector<std::string>& options = {}) {
    const std::string grid = PathOf("imported.scg");
    std::vector<std::string> arguments = {"import", picture, size, "16", grid};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.out + outcome.err, "");
    std::unique_ptr<HeightGrid> made = Grid(grid);
    if (!made) return {};
    return made->samples;
  }
};

TEST_F(HeightmapImportTest, SixteenBitGreyPng) {
  // 3 x 2 pixels, values big-endian: 0, 1, 65535 / 32768, 256, 4660.
  const std::string picture =
      WriteBytes("hill.png", MakePng(3, 2, 16, PNG_COLOR_TYPE_GRAY,
                                     {{0, 0, 0, 1, 0xFF, 0xFF}, {0x80, 0x00, 0x01, 0x00, 0x12, 0x34}}));
  EXPECT_EQ(Import(picture, "2x1", {"--heights", "0:65535"}),
            (std::vector<int32_t>{0, 1, 65535, 32768, 256, 4660}));
  // Interlaced, the same values.
  const std::string interlaced = WriteBytes(
      "interlaced.png", MakePng(3, 2, 16, PNG_COLOR_TYPE_GRAY,
                                {{0, 0, 0, 1, 0xFF, 0xFF}, {0x80, 0x00, 0x01, 0x00, 0x12, 0x34}}, 0, true));
  EXPECT_EQ(Import(interlaced, "2x1", {"--heights", "0:65535"}),
            (std::vector<int32_t>{0, 1, 65535, 32768, 256, 4660}));
  // The default range 0:1020: v * 1020 / 65535, rounded; a note says so and how to keep the values.
  const Outcome mapped = Run({"import", picture, "2x1", "16", PathOf("mapped.scg")});
  ASSERT_EQ(mapped.status, 0) << mapped.err;
  EXPECT_EQ(mapped.err,
            "scarpwork-cli: the picture's values 0..65535 were mapped onto heights 0..1020 (--heights 0:1020); "
            "--heights keep keeps each value as its height\n");
  EXPECT_EQ(Grid(PathOf("mapped.scg"))->samples, (std::vector<int32_t>{0, 0, 1020, 510, 4, 73}));
  EXPECT_EQ(Import(picture, "2x1", {"--heights=-100:-90"}),
            (std::vector<int32_t>{-100, -100, -90, -95, -100, -99}));
}

TEST_F(HeightmapImportTest, EightBitAndPalettePng) {
  // 8-bit grey is 4 x the value by default, as a BMP's index; a palette picture gives its indices
  // whatever the colours; a 4-bit palette's indices are not scaled; 1-bit grey spans its own range.
  const std::string grey = WriteBytes("grey.png", MakePng(2, 1, 8, PNG_COLOR_TYPE_GRAY, {{7, 255}}));
  EXPECT_EQ(Import(grey, "1x1"), (std::vector<int32_t>{28, 1020, 28, 1020}));
  const std::string indexed =
      WriteBytes("indexed.png", MakePng(3, 1, 8, PNG_COLOR_TYPE_PALETTE, {{2, 0, 1}}, 3));
  EXPECT_EQ(Import(indexed, "2x1"), (std::vector<int32_t>{8, 0, 4, 8, 0, 4}));
  const std::string nibbles =
      WriteBytes("nibbles.png", MakePng(2, 1, 4, PNG_COLOR_TYPE_PALETTE, {{0xF3}}, 16));
  EXPECT_EQ(Import(nibbles, "1x1"), (std::vector<int32_t>{60, 12, 60, 12}));
  const std::string bits = WriteBytes("bits.png", MakePng(3, 1, 1, PNG_COLOR_TYPE_GRAY, {{0xA0}}));
  EXPECT_EQ(Import(bits, "2x1"), (std::vector<int32_t>{1020, 0, 1020, 1020, 0, 1020}));
  // An RGB picture whose every pixel is grey reads as grey.
  const std::string rgbGrey =
      WriteBytes("rgb-grey.png", MakePng(2, 1, 8, PNG_COLOR_TYPE_RGB, {{5, 5, 5, 9, 9, 9}}));
  EXPECT_EQ(Import(rgbGrey, "1x1"), (std::vector<int32_t>{20, 36, 20, 36}));
}

TEST_F(HeightmapImportTest, PgmRawAndStandardInput) {
  const std::string pgm = WriteBytes("hill.pgm", Bytes(std::string("P5\n2 2\n65535\n") +
                                                       std::string("\x00\x00\xFF\xFF\x80\x00\x00\x01", 8)));
  EXPECT_EQ(Import(pgm, "1x1", {"--heights", "0:65535"}), (std::vector<int32_t>{0, 65535, 32768, 1}));
  // 4 x 1 RAW: by its size given, never by its content, though it starts "BM".
  const std::string raw = WriteBytes("hill.r16", {'B', 'M', 0, 0, 0xFF, 0xFF, 1, 0});
  EXPECT_EQ(Import(raw, "3x1", {"--raw", "4x1", "--heights", "0:65535"}),
            (std::vector<int32_t>{19778, 0, 65535, 1, 19778, 0, 65535, 1}));
  // Square RAW without --raw; "-" reads standard input and writes standard output.
  const std::string square = WriteBytes("square.raw", {1, 0, 2, 0, 3, 0, 4, 0});
  const std::string grid = PathOf("piped.scg");
  const Outcome outcome = Run({"import", "-", "1x1", "16", "-", "--heights", "0:65535"}, square);
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");
  WriteBytes("piped.scg", std::vector<uint8_t>(outcome.out.begin(), outcome.out.end()));
  std::unique_ptr<HeightGrid> made = Grid(grid);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->samples, (std::vector<int32_t>{1, 2, 3, 4}));
}

TEST_F(HeightmapImportTest, FiltersResample) {
  // 3 x 1 grey into 5 x 2 samples (the one row twice): nearest repeats pixels as the editor does (steps of
  // 0.6), bilinear puts the ends on the end pixels and interpolates between.
  const std::string picture = WriteBytes("row.png", MakePng(3, 1, 8, PNG_COLOR_TYPE_GRAY, {{0, 100, 200}}));
  EXPECT_EQ(Import(picture, "4x1", {"--heights", "0:255"}),
            (std::vector<int32_t>{0, 0, 100, 100, 200, 0, 0, 100, 100, 200}));
  EXPECT_EQ(Import(picture, "4x1", {"--heights", "0:255", "--filter", "bilinear"}),
            (std::vector<int32_t>{0, 50, 100, 150, 200, 0, 50, 100, 150, 200}));
}

TEST_F(HeightmapImportTest, BadPicturesAreRefusedAndWriteNothing) {
  const std::vector<uint8_t> good = MakePng(2, 2, 16, PNG_COLOR_TYPE_GRAY, {{0, 1, 0, 2}, {0, 3, 0, 4}});
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size()) - 20);
  std::vector<uint8_t> damaged = good;
  damaged[damaged.size() - 30] ^= 0x55;  // inside the compressed image data
  struct Case {
    std::string name;
    std::vector<uint8_t> bytes;
    std::vector<std::string> options;
    std::string reason;  // the first line of the message
  };
  const Case cases[] = {
      {"cut.png", cut, {}, "PNG file is damaged or cut short (the file ends early)"},
      {"damaged.png", damaged, {}, "PNG file is damaged or cut short (IDAT: incorrect data check)"},
      {"colour.png",
       MakePng(2, 1, 8, PNG_COLOR_TYPE_RGB, {{5, 5, 5, 9, 8, 9}}),
       {},
       "PNG is a colour picture (pixel 1,0 is not grey); scarpwork-cli reads grey or palette pictures"},
      {"alpha.png",
       MakePng(1, 1, 8, PNG_COLOR_TYPE_GRAY_ALPHA, {{5, 255}}),
       {},
       "PNG picture has an alpha channel; scarpwork-cli reads grey or palette PNG pictures without one"},
      {"odd.raw",
       {1, 2, 3},
       {},
       "not a heightmap scarpwork-cli reads (8-bit BMP, grey or palette PNG, binary PGM, or 16-bit RAW: RAW "
       "file of 3 bytes fits no square of 16-bit values; give its size with --raw WIDTHxHEIGHT)"},
      {"short.raw", {1, 0, 2, 0}, {"--raw", "2x2"}, "RAW file of 4 bytes is not 2x2 16-bit values (8 bytes)"},
      {"cut.pgm", Bytes("P5\n2 2\n255\n\x01"), {}, "PGM file ends inside its pixels"},
      // 2 x 2 RAW whose first value, 0x3550 or 0x4D42, reads as "P5" or "BM": refused as a PGM or a
      // BMP, with the way to read it as RAW.
      {"p5.r16",
       {'P', '5', 0, 1, 0, 2, 0, 3},
       {},
       "PGM header is damaged or cut short; if it is a 16-bit RAW heightmap, give --raw 2x2"},
      {"bm.r16",
       {'B', 'M', 0, 1, 0, 2, 0, 3},
       {},
       "BMP is not 8-bit! (BMP pictures are read by palette index, 8 bits a pixel; save a grey heightmap as "
       "PNG or PGM); if it is a 16-bit RAW heightmap, give --raw 2x2"},
  };
  const std::string grid = PathOf("out.scg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = WriteBytes(c.name, c.bytes);
    std::vector<std::string> arguments = {"import", picture, "4x4", "16", grid};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err,
              "scarpwork-cli: " + c.reason + "\nscarpwork-cli: Couldn't read " + picture + "!\n");
    EXPECT_FALSE(fs::exists(grid));
  }
}

// A file larger than any heightmap is refused by its size, before any of it is read: a sparse file
// two bytes over the limit, with the tool allowed 200 MB in all.
TEST_F(HeightmapImportTest, AFileTooLargeIsRefusedBeforeItIsRead) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start inside a small address space";
#endif
  const std::string picture = WriteBytes("huge.r16", {});
  fs::resize_file(picture, kMaxHeightmapFileBytes + 2);
  const std::string grid = PathOf("out.scg");
  const Outcome outcome = Run({"import", picture, "4x4", "16", grid}, "/dev/null", 200 * 1024);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "scarpwork-cli: " + picture +
                             " is larger than any heightmap read\nscarpwork-cli: Couldn't read " + picture +
                             "!\n");
  EXPECT_FALSE(fs::exists(grid));
}

// A PNG chunk with its length and CRC, for pictures libpng would not write.
void PutPngChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& data) {
  const auto putBigEndian = [&png](uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(value >> shift));
  };
  putBigEndian(static_cast<uint32_t>(data.size()));
  std::vector<uint8_t> typed(type, type + 4);
  typed.insert(typed.end(), data.begin(), data.end());
  png.insert(png.end(), typed.begin(), typed.end());
  putBigEndian(static_cast<uint32_t>(crc32(0, typed.data(), static_cast<uInt>(typed.size()))));
}

// Pictures that claim more than their bytes can hold: each refused by its bound in little memory
// (the tool may map 50 MB in all), and a stream without end read only up to the limit.
TEST_F(HeightmapImportTest, ClaimedSizesCostNothingBeyondTheirBounds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start inside a small address space";
#endif
  // 69 bytes claiming 16384 x 16384 16-bit grey pixels: 512 MiB, had it been allocated first.
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  PutPngChunk(png, "IHDR", {0, 0, 0x40, 0, 0, 0, 0x40, 0, 16, 0, 0, 0, 0});
  PutPngChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01});
  PutPngChunk(png, "IEND", {});
  ASSERT_EQ(png.size(), 69u);
  // An RLE8 BMP claiming 32768 x 32768 (1 Gi pixels, beyond the limit of every format): the
  // headers, a palette, and "end of picture".
  std::vector<uint8_t> bmp = {'B', 'M'};
  for (const uint32_t v : {1080u, 0u, 1078u, 40u, 32768u, 32768u}) PutU32(bmp, v);
  bmp.insert(bmp.end(), {1, 0, 8, 0});
  for (const uint32_t v : {1u, 2u, 0u, 0u, 256u, 0u}) PutU32(bmp, v);
  bmp.resize(1078, 0);
  bmp.insert(bmp.end(), {0, 1});
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"bomb.png", png, "PNG file is damaged or cut short (not enough image data for 16384x16384 pixels)"},
      {"bomb.bmp", bmp, "the picture of 32768x32768 pixels is too large (at most 268435456 pixels)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = WriteBytes(c.name, c.bytes);
    const Outcome outcome = Run({"import", picture, "4x4", "16", PathOf("out.scg")}, "/dev/null", 50 * 1024);
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err,
              "scarpwork-cli: " + c.reason + "\nscarpwork-cli: Couldn't read " + picture + "!\n");
  }
  // Standard input without end: read in blocks up to the limit and refused, within 10 % of the
  // limit (a buffer that doubled would have needed twice it).
  const long limitKb = static_cast<long>(kMaxHeightmapFileBytes / 1024);
  const Outcome endless =
      Run({"import", "-", "4x4", "16", PathOf("out.scg")}, "/dev/zero", limitKb * 11 / 10);
  EXPECT_EQ(endless.status, 1);
  EXPECT_EQ(endless.err,
            "scarpwork-cli: standard input is larger than any heightmap read\n"
            "scarpwork-cli: Couldn't read standard input!\n");
  EXPECT_FALSE(fs::exists(PathOf("out.scg")));
}

TEST_F(HeightmapImportTest, BadOptionsAreUsageErrors) {
  const std::string picture = WriteBytes("grey.png", MakePng(1, 1, 8, PNG_COLOR_TYPE_GRAY, {{7}}));
  const std::string grid = PathOf("out.scg");
  for (const std::vector<std::string>& options : std::vector<std::vector<std::string>>{
           {"--heights", "10:10"}, {"--heights"}, {"--filter", "cubic"}, {"--raw", "0x4"}, {"--brush"}}) {
    SCOPED_TRACE(options[0]);
    std::vector<std::string> arguments = {"import", picture, "4x4", "16", grid};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err.rfind("scarpwork-cli: ", 0), 0u) << outcome.err;
    EXPECT_FALSE(fs::exists(grid));
  }
}

}  // namespace
