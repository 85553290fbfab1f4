// Pictures written by other programs (ImageMagick, Python's PIL), made at run time, must import to
// exactly their palette indices.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "import/IndexedBitmap.h"
#include "tests/support/TemporaryFolder.h"

namespace {

namespace fs = std::filesystem;

constexpr const char kConvert[] = "/usr/bin/convert";
constexpr const char kPython[] = "/usr/bin/python3";

// GoogleTest builds a new fixture object for each test, so the files of one test go through a
// folder_ of its own.
class ForeignBitmapTest : public ::testing::Test {
 protected:
  std::string PathOf(const std::string& name) const { return folder_.PathOf(name); }

  // Returns the status from std::system, 0 when the command succeeded. Both output streams are
  // discarded, so that status is all a caller learns of a failure.
  static int Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

  TemporaryFolder folder_;
};

struct Rgb {
  uint8_t r, g, b;
};

// Forty colours that differ in red, so each one names its number.
Rgb Colour(int k) {
  // Each channel stays within a byte for the numbers 0 to 39 used here: 39 gives red 234, green 60
  // and blue 1443 % 256 = 163.
  return {static_cast<uint8_t>(k * 6), static_cast<uint8_t>(255 - k * 5), static_cast<uint8_t>(k * 37 % 256)};
}

// Binary PPM: a text header, then three bytes a pixel in the order red, green, blue, top row
// first. The y given to colourNumber therefore counts from the top, as it does in ExpectColours.
void WritePpm(const std::string& path, int width, int height, int (*colourNumber)(int x, int y)) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = Colour(colourNumber(x, y));
      out.put(static_cast<char>(c.r)).put(static_cast<char>(c.g)).put(static_cast<char>(c.b));
    }
  }
}

uint32_t CompressionOf(const IndexedBitmap& bitmap) {
  // The compression field follows size, width, height, planes and bit count: 4 + 4 + 4 + 2 + 2 =
  // 16 bytes into the info header, low byte first.
  const uint8_t* p = bitmap.infoHeader + 16;
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Every pixel's palette entry has the colour that the picture was drawn with.
void ExpectColours(const IndexedBitmap& bitmap, int width, int height, int (*colourNumber)(int x, int y)) {
  // The sizes come first because the loop below indexes by the expected ones. A failed ASSERT
  // leaves only this helper, not the test that called it.
  ASSERT_EQ(bitmap.width, width);
  ASSERT_EQ(bitmap.height, height);
  // Counted rather than expected pixel by pixel, so a bad import gives one failure instead of
  // thousands.
  int wrong = 0;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Rgb c = Colour(colourNumber(x, y));
      // Colours are compared, not indices, because the converting program chooses how it numbers
      // its palette. Entries hold blue, green, red in that order.
      const uint8_t* entry = bitmap.palette[bitmap.IndexAt(x, y)];
      if (entry[2] != c.r || entry[1] != c.g || entry[0] != c.b) ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0);
}

struct Picture {
  const char* name;
  int width;
  int height;
  int (*colourNumber)(int x, int y);
};

// A different colour at nearly every pixel (single-pixel runs), a width that needs filler; and long
// runs, rows of one colour wider than one run can hold, and short literal stretches.
const Picture kPictures[] = {
    {"speckled", 13, 7, [](int x, int y) { return (x * 3 + y * 5) % 40; }},
    {"runs", 301, 9,
     [](int x, int y) {
       // Rows 0, 3 and 6 are 301 pixels of one colour, while a run's count byte reaches only 255,
       // so such a row takes at least two runs.
       if (y % 3 == 0) return y;
       if (x > 280) return (x + y) % 40;
       // Runs of 37 pixels: row 1 goes through colours 7 to 14, until the last 20 columns change
       // at every pixel.
       return (x / 37 + y * 7) % 40;
     }},
};

TEST_F(ForeignBitmapTest, ImageMagickPalettePictures) {
  if (!fs::exists(kConvert)) GTEST_SKIP() << "ImageMagick is not installed (scripts/setup.sh installs it)";
  for (const Picture& picture : kPictures) {
    SCOPED_TRACE(picture.name);
    const std::string source = PathOf(std::string(picture.name) + ".ppm");
    WritePpm(source, picture.width, picture.height, picture.colourNumber);
    const std::string rle = PathOf("rle.bmp"), plain = PathOf("plain.bmp"), v5 = PathOf("v5.bmp");
    // The BMP3 prefix selects the older 40-byte info header; the plain BMP prefix below lets
    // ImageMagick write its newer, longer one.
    ASSERT_EQ(Run(std::string(kConvert) + " " + source + " -type Palette BMP3:" + rle), 0);
    ASSERT_EQ(Run(std::string(kConvert) + " " + source + " -type Palette -compress None BMP3:" + plain), 0);
    ASSERT_EQ(Run(std::string(kConvert) + " " + source + " -type Palette BMP:" + v5), 0);

    IndexedBitmap fromRle, fromPlain, fromV5;
    BitmapLoadResult result = fromRle.Load(rle);
    ASSERT_TRUE(result.loaded) << result.message;
    // Guards the test itself: if the converter wrote uncompressed data here, both files would take
    // the same path and the run-length decoder would go untested.
    EXPECT_EQ(CompressionOf(fromRle), 1u);  // the run-length path really ran
    result = fromPlain.Load(plain);
    ASSERT_TRUE(result.loaded) << result.message;
    EXPECT_EQ(CompressionOf(fromPlain), 0u);
    result = fromV5.Load(v5);
    ASSERT_TRUE(result.loaded) << result.message;

    ExpectColours(fromRle, picture.width, picture.height, picture.colourNumber);
    ExpectColours(fromPlain, picture.width, picture.height, picture.colourNumber);
    ExpectColours(fromV5, picture.width, picture.height, picture.colourNumber);
    // Stricter than the colours: the stored indices must agree too, whichever header or
    // compression carried them.
    EXPECT_EQ(fromRle.pixels, fromPlain.pixels);
    EXPECT_EQ(fromV5.pixels, fromPlain.pixels);
  }
}

TEST_F(ForeignBitmapTest, PilPalettePictures) {
  // The import is tried only when the interpreter exists; a non-zero status then means PIL cannot
  // be loaded.
  if (!fs::exists(kPython) || Run(std::string(kPython) + " -c 'import PIL.Image'") != 0) {
    GTEST_SKIP() << "Python's PIL is not installed (scripts/setup.sh installs it)";
  }
  // Index (x * 3 + y * 5) mod n at column x, row y (row 0 at the top), with n palette entries.
  const std::string script = PathOf("make.py");
  // The stream is a temporary, destroyed at the end of this statement, so the script is flushed
  // and closed before Python reads it.
  std::ofstream(script)
      << "import sys\n"
         "from PIL import Image\n"
         "w, h, n, out = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]\n"
         "im = Image.new('P', (w, h))\n"
         "im.putpalette([v for i in range(n) for v in (i, 255 - i, i // 2)])\n"
         "im.putdata([(x * 3 + y * 5) % n for y in range(h) for x in range(w)])\n"
         "im.save(out)\n";
  struct Case {
    int width, height, colours;
  };
  // Widths 7 and 19 need filler bytes to reach a multiple of 4, width 4 needs none.
  for (const Case& c : {Case{7, 5, 6}, Case{4, 3, 2}, Case{19, 4, 256}}) {
    SCOPED_TRACE(c.colours);
    const std::string out = PathOf("pil.bmp");
    ASSERT_EQ(Run(std::string(kPython) + " " + script + " " + std::to_string(c.width) + " " +
                  std::to_string(c.height) + " " + std::to_string(c.colours) + " " + out),
              0);
    IndexedBitmap bitmap;
    const BitmapLoadResult result = bitmap.Load(out);
    ASSERT_TRUE(result.loaded) << result.message;
    ASSERT_EQ(bitmap.width, c.width);
    ASSERT_EQ(bitmap.height, c.height);
    for (int y = 0; y < c.height; ++y) {
      for (int x = 0; x < c.width; ++x) {
        // The script hands PIL indices rather than colours, so the index itself can be checked:
        // with 6 colours, x 6 and y 4 give 38 % 6 = 2.
        EXPECT_EQ(bitmap.IndexAt(x, y), (x * 3 + y * 5) % c.colours) << "x " << x << " y " << y;
      }
    }
  }
}

}  // namespace
