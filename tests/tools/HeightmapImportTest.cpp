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
       "BMP is not 8-bit! (the file ends after 8 bytes, inside its headers: it is not a complete BMP); if it "
       "is a 16-bit RAW heightmap, give --raw 2x2"},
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

// An 8-bit BMP: headers, a grey palette, then the pixel data as stored.
std::vector<uint8_t> Bmp8(int32_t width, int32_t height, uint32_t compression, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> bmp = {'B', 'M'};
  for (const uint32_t v : {static_cast<uint32_t>(1078 + data.size()), 0u, 1078u, 40u, static_cast<uint32_t>(width),
                           static_cast<uint32_t>(height)}) {
    PutU32(bmp, v);
  }
  bmp.insert(bmp.end(), {1, 0, 8, 0});
  for (const uint32_t v : {compression, static_cast<uint32_t>(data.size()), 0u, 0u, 256u, 0u}) PutU32(bmp, v);
  for (int i = 0; i < 256; ++i) bmp.insert(bmp.end(), {static_cast<uint8_t>(i), static_cast<uint8_t>(i), static_cast<uint8_t>(i), 0});
  bmp.insert(bmp.end(), data.begin(), data.end());
  return bmp;
}

// The first bytes of a PNG up to and with its IHDR chunk.
std::vector<uint8_t> PngStart(uint32_t width, uint32_t height, uint8_t bitDepth, uint8_t interlace) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> header;
  for (const uint32_t v : {width, height}) {
    for (int shift = 24; shift >= 0; shift -= 8) header.push_back(static_cast<uint8_t>(v >> shift));
  }
  header.insert(header.end(), {bitDepth, 0, 0, 0, interlace});
  PutPngChunk(png, "IHDR", header);
  return png;
}

// A chunk header claiming `length` bytes, followed by only `data`.
void PutClaimingChunk(std::vector<uint8_t>& png, const char* type, uint32_t length, const std::vector<uint8_t>& data) {
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<uint8_t>(length >> shift));
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), data.begin(), data.end());
}

// Pictures that claim more than their bytes can hold, or more than a grid takes: each refused by
// its bound, from its header, in little memory (the tool may map 50 MB in all beyond its start),
// and a stream without end read only up to the limit.
TEST_F(HeightmapImportTest, ClaimedSizesCostNothingBeyondTheirBounds) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start inside a small address space";
#endif
  // 69 bytes claiming 16384 x 16384 16-bit grey pixels: 512 MiB, had it been allocated first.
  std::vector<uint8_t> png = PngStart(16384, 16384, 16, 0);
  PutPngChunk(png, "IDAT", {0x78, 0x9C, 0x63, 0x60, 0x60, 0x60, 0x00, 0x00, 0x00, 0x04, 0x00, 0x01});
  PutPngChunk(png, "IEND", {});
  ASSERT_EQ(png.size(), 69u);
  // 85 bytes whose text chunk claims 2 GiB, and a compressed text chunk claiming 973 MB: libpng
  // would allocate and clear each whole before finding the file ends.
  std::vector<uint8_t> text = PngStart(4, 4, 8, 0);
  PutClaimingChunk(text, "tEXt", 0x7FFFFFFF, std::vector<uint8_t>(44, 'x'));
  ASSERT_EQ(text.size(), 85u);
  std::vector<uint8_t> compressedText = PngStart(4, 4, 8, 0);
  PutClaimingChunk(compressedText, "zTXt", 973078566, {'k', 0, 0, 0x78, 0x9C, 0x03, 0x00, 0x00, 0x00, 0x00, 0x01});
  // 261 KB of interlaced 8-bit grey claiming 16384 x 16384 pixels: too many samples for a grid at
  // its own size, said before its passes are decoded.
  std::vector<uint8_t> interlaced = PngStart(16384, 16384, 8, 1);
  PutPngChunk(interlaced, "IDAT", std::vector<uint8_t>(261000, 0));
  PutPngChunk(interlaced, "IEND", {});
  // An RLE8 BMP claiming 32768 x 32768 (1 Gi pixels, beyond the limit of every format): the
  // headers, a palette, and "end of picture"; and 2.1 MB of runs claiming 16384 x 16384.
  const std::vector<uint8_t> bmp = Bmp8(32768, 32768, 1, {0, 1});
  std::vector<uint8_t> runs;
  for (int i = 0; i < 1052700; ++i) runs.insert(runs.end(), {0xFF, 0x01});
  const std::vector<uint8_t> longRuns = Bmp8(16384, 16384, 1, runs);
  const std::string tooMany =
      "the picture's 16384x16384 pixels are too many samples: a grid holds at most 67108864 samples (the largest "
      "square is 8191x8191 cells); 16383x16383 cells are 16384x16384 samples; give --crop or WIDTHxHEIGHT SCALE\n";
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool ownSize;
    std::string err;  // after "scarpwork-cli: "; "Couldn't read" follows a refusal of the picture's own
  };
  const Case cases[] = {
      {"bomb.png", png, false, "PNG file is damaged or cut short (not enough image data for 16384x16384 pixels)"},
      {"text.png", text, false, "PNG file is damaged or cut short (the file ends early)"},
      {"ztext.png", compressedText, false, "PNG file is damaged or cut short (the file ends early)"},
      {"bomb.bmp", bmp, false, "the picture of 32768x32768 pixels is too large (at most 268435456 pixels)"},
      {"interlaced.png", interlaced, true, tooMany},
      {"runs.bmp", longRuns, true, tooMany},
      {"sparse.r16", {}, true, tooMany},  // 512 MiB of holes: a square of 16384 x 16384 values
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = WriteBytes(c.name, c.bytes);
    if (c.bytes.empty()) fs::resize_file(picture, uint64_t{2} * 16384 * 16384);
    std::vector<std::string> arguments = {"import", picture, PathOf("out.scg")};
    if (!c.ownSize) arguments.insert(arguments.begin() + 2, {"4x4", "16"});
    const Outcome outcome = Run(arguments, "/dev/null", 50 * 1024);
    EXPECT_EQ(outcome.status, 1);
    const bool ownWords = c.err.back() == '\n';
    EXPECT_EQ(outcome.err, "scarpwork-cli: " + c.err +
                               (ownWords ? "" : "\nscarpwork-cli: Couldn't read " + picture + "!\n"));
    EXPECT_FALSE(fs::exists(PathOf("out.scg")));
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

// Pictures resampled to a small grid cost their rows, not their size: 4096 x 4096 16-bit grey
// (32 MiB of values; plain and interlaced PNG, PGM) and 8-bit BMP (16 MiB, stored bottom-up) into
// 65 x 65 samples, with 40 MB to spare beyond the tool's start; the samples are those of an
// import without the limit, and a colour profile claiming 973 MB costs nothing either.
TEST_F(HeightmapImportTest, APictureIsNotHeldWholeToBeResampled) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start inside a small address space";
#endif
  constexpr uint32_t kSide = 4096;
  std::vector<std::vector<uint8_t>> rows(kSide, std::vector<uint8_t>(2 * kSide));
  std::string pgm = "P5 4096 4096 65535\n";
  std::vector<uint8_t> bmpRows;
  for (uint32_t y = 0; y < kSide; ++y) {
    for (uint32_t x = 0; x < kSide; ++x) {
      const uint16_t value = static_cast<uint16_t>((x * 31 + y * 17 + (x * y) % 251) & 0xFFFF);
      rows[y][2 * x] = static_cast<uint8_t>(value >> 8);
      rows[y][2 * x + 1] = static_cast<uint8_t>(value);
    }
    pgm.append(reinterpret_cast<const char*>(rows[y].data()), rows[y].size());
  }
  for (uint32_t y = kSide; y-- > 0;) {
    for (uint32_t x = 0; x < kSide; ++x) bmpRows.push_back(rows[y][2 * x]);
  }
  std::vector<uint8_t> profiled = MakePng(4, 4, 8, PNG_COLOR_TYPE_GRAY, std::vector<std::vector<uint8_t>>(4, {1, 2, 3, 4}));
  std::vector<uint8_t> profile = {'p', 0, 0};  // a name, compression 0, then the deflated profile
  std::vector<uint8_t> header(132, 0);
  header[0] = 0x3A, header[1] = 0x00, header[2] = 0x00, header[3] = 0x26;  // 973078566 bytes
  uLongf packedSize = compressBound(header.size());
  std::vector<uint8_t> packed(packedSize);
  ASSERT_EQ(compress(packed.data(), &packedSize, header.data(), header.size()), Z_OK);
  profile.insert(profile.end(), packed.begin(), packed.begin() + static_cast<long>(packedSize));
  std::vector<uint8_t> chunk;
  PutPngChunk(chunk, "iCCP", profile);
  profiled.insert(profiled.begin() + 33, chunk.begin(), chunk.end());  // right after IHDR
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string size;
  } cases[] = {
      {"plain.png", MakePng(kSide, kSide, 16, PNG_COLOR_TYPE_GRAY, rows), "64x64"},
      {"interlaced.png", MakePng(kSide, kSide, 16, PNG_COLOR_TYPE_GRAY, rows, 0, true), "64x64"},
      {"grey.pgm", Bytes(pgm), "64x64"},
      {"grey.bmp", Bmp8(kSide, kSide, 0, bmpRows), "64x64"},
      {"profiled.png", profiled, "3x3"},
  };
  for (const auto& c : cases) {
    for (const char* filter : {"nearest", "bilinear"}) {
      SCOPED_TRACE(std::string(c.name) + " " + filter);
      const std::string picture = WriteBytes(c.name, c.bytes);
      const std::vector<std::string> arguments = {"import", picture, c.size, "16", PathOf("free.scg"),
                                                  "--heights", "keep", "--filter", filter};
      const Outcome free = Run(arguments);
      ASSERT_EQ(free.status, 0) << free.err;
      std::vector<std::string> limited = arguments;
      limited[4] = PathOf("limited.scg");
      const Outcome outcome = Run(limited, "/dev/null", 40 * 1024);
      EXPECT_EQ(outcome.status, 0) << outcome.err;
      EXPECT_EQ(outcome.err, "");
      EXPECT_TRUE(ReadFile(PathOf("limited.scg")) == ReadFile(PathOf("free.scg")));
    }
  }
}

// Where the batch tool prints the editor's own words, the cause follows them; elsewhere it is said.
TEST_F(HeightmapImportTest, MessagesNameTheCause) {
  const std::vector<uint8_t> fourRows = Bmp8(4, 4, 0, std::vector<uint8_t>(16, 7));
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    std::string reason;
  };
  const Case cases[] = {
      {"cut.bmp", std::vector<uint8_t>(fourRows.begin(), fourRows.end() - 5),
       "ReadFile failed(0) (the picture is cut short: the file ends before its last row)"},
      {"cut-runs.bmp", Bmp8(4, 4, 1, {4, 9, 0, 0, 4, 9}),
       "ReadFile failed(0) (the picture is cut short: the file ends before its last row)"},
      {"header.bmp", {'B', 'M', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
       "BMP is not 8-bit! (the file ends after 12 bytes, inside its headers: it is not a complete BMP)"},
      {"two.bmp", {'B', 'M'},
       "BMP is not 8-bit! (the file ends after 2 bytes, inside its headers: it is not a complete BMP); if it is a "
       "16-bit RAW heightmap, give --raw 1x1"},
      {"short-runs.bmp", Bmp8(16384, 16384, 1, {0, 1}),
       "BMP size 16384x16384 is not supported! (its run-length data ends early: too short for that many pixels)"},
      {"wide.bmp", Bmp8(40000, 2, 0, {}), "BMP size 40000x2 is not supported!"},
      {"colour.bmp", [] {
         std::vector<uint8_t> bytes = Bmp8(2, 2, 0, std::vector<uint8_t>(16, 0));
         bytes[28] = 24;
         return bytes;
       }(),
       "BMP is not 8-bit! (BMP pictures are read by palette index, 8 bits a pixel; save a grey heightmap as PNG "
       "or PGM)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string picture = WriteBytes(c.name, c.bytes);
    const Outcome outcome = Run({"import", picture, "4x4", "16", PathOf("out.scg")});
    EXPECT_EQ(outcome.status, 1);
    EXPECT_EQ(outcome.err, "scarpwork-cli: " + c.reason + "\nscarpwork-cli: Couldn't read " + picture + "!\n");
  }
  // A grid on standard input longer than any grid file: refused by its length, as a grid.
  const std::string large = WriteBytes("large.scg", {});
  fs::resize_file(large, kMaxHeightmapFileBytes + 1);
  const Outcome info = Run({"info", "-"}, large);
  EXPECT_EQ(info.status, 1);
  EXPECT_EQ(info.err, "scarpwork-cli: standard input is larger than any grid read\n");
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
