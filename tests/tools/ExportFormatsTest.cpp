// scarpwork-cli export beyond the plain T3D: brush actors, OBJ, STL and 16-bit heightmaps.

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "mesh/MeshBuilder.h"
#include "mesh/PolygonList.h"
#include "tests/support/T3dWriter.h"
#include "tests/tools/CliFixture.h"

namespace {

// Reads T3D text as a level editor's parser would: CR LF lines, each "Begin KIND" opened and closed
// by a matching "End KIND" in order. Collects the faults, the block path of every line, and the
// properties (key=value lines) of the actor.
struct T3dOutline {
  // Empty when the text is well formed. Reading goes on after a fault, so one run can list
  // several; only a missing final CR LF stops it early.
  std::vector<std::string> faults;
  std::vector<std::string> openings;  // "Map", "Map/Actor", ... in the order they open
  // Taken when Actor is the innermost open block, with leading spaces stripped. Lines inside a
  // nested Brush block are therefore left out, and lines after that block closes are taken again.
  std::vector<std::string> actorProperties;
  std::string polyList;  // from "Begin PolyList" to its end, line ends included
};

// Walks the text line by line with a stack of the open block kinds. A Begin pushes its kind, a
// matching End pops it, and any other line counts only when the top of the stack is Actor. Several
// actors would pool their properties in one list, in the order read.
T3dOutline ReadT3d(const std::string& text) {
  T3dOutline outline;
  std::vector<std::string> stack;
  size_t at = 0;
  // Stays npos until a PolyList opens, so a stray "End PolyList" before it cuts nothing out of the
  // text.
  size_t polyStart = std::string::npos;
  while (at < text.size()) {
    // Looks for the pair, not for a lone LF: a bare CR or LF stays inside the line and is caught
    // by the check below.
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      outline.faults.push_back("the last line has no CR LF");
      break;
    }
    const std::string line = text.substr(at, end - at);
    if (line.find('\n') != std::string::npos || line.find('\r') != std::string::npos) {
      outline.faults.push_back("a bare line end in: " + line);
    }
    const size_t first = line.find_first_not_of(' ');
    // A blank or all-space line gives npos, and substr(npos) would throw, so such a line becomes
    // an empty word.
    const std::string word = first == std::string::npos ? "" : line.substr(first);
    if (word.rfind("Begin ", 0) == 0) {
      // The kind runs up to the next space: in "Begin Actor Class=Brush" that space is at 11, and
      // 11 - 6 = 5 letters give "Actor". Without a second space the count is huge and substr takes
      // the rest of the line.
      const std::string kind = word.substr(6, word.find(' ', 6) - 6);
      std::string path;
      // Built before the push, so it holds the parents alone: with Map and Actor open, a Brush is
      // recorded as "Map/Actor/" + "Brush".
      for (const std::string& open : stack) path += open + "/";
      stack.push_back(kind);
      outline.openings.push_back(path + kind);
      // The start of the line, not of the word: the indentation belongs to the cut-out list and
      // counts when it is compared with the plain export.
      if (kind == "PolyList") polyStart = at;
    } else if (word.rfind("End ", 0) == 0) {
      const std::string kind = word.substr(4);
      if (stack.empty() || stack.back() != kind) {
        // The stack is left alone on a mismatch, so one surplus End does not unbalance the blocks
        // around it. A block whose own End was misspelt is reported again after the loop as never
        // closed.
        outline.faults.push_back("End " + kind + " closes " + (stack.empty() ? "nothing" : stack.back()));
      } else {
        stack.pop_back();
      }
      if (kind == "PolyList" && polyStart != std::string::npos) {
        // The + 2 takes in the CR LF of the End line, so the cut equals a whole list byte for
        // byte.
        outline.polyList = text.substr(polyStart, end + 2 - polyStart);
      }
    } else if (!stack.empty() && stack.back() == "Actor") {
      outline.actorProperties.push_back(word);
    }
    at = end + 2;
  }
  for (const std::string& open : stack) outline.faults.push_back(open + " is never closed");
  return outline;
}

// The reference text for the T3D tests: it calls the mesh and polygon list code directly, with no
// command line in between. A test that compares with it checks what the tool wraps around the
// list, not the geometry itself.
std::string PlainT3d(int32_t width, int32_t height, float scale, const std::vector<int32_t>& samples) {
  HeightGrid grid(width, height);
  grid.scale = scale;
  grid.samples = samples;
  PolygonList list;
  list.PushChain(BuildMesh(grid, true));
  T3dSink sink;
  WritePolyList(sink, list);
  return sink.Text();
}

// The values of a 16-bit grey PNG, read with libpng itself; empty when it is not one.
std::vector<uint16_t> ReadPng16(const std::string& path, uint32_t& width, uint32_t& height) {
  std::vector<uint16_t> values;
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return values;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // Declared before setjmp: an error in png_read_row jumps back there, and a jump past the
  // destructor of an object made later would be undefined.
  std::vector<uint8_t> row;
  // libpng reports a read error by jumping back to this point with a nonzero result, so the reader
  // and the file are released here as well as at the normal end.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    values.clear();
    return values;
  }
  png_init_io(png, file);
  png_read_info(png, info);
  // Set before the depth and colour check, so a picture of another kind still gives its size
  // beside an empty result. If the file does not open, both keep the caller's values.
  width = png_get_image_width(png, info);
  height = png_get_image_height(png, info);
  if (png_get_bit_depth(png, info) == 16 && png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY) {
    row.resize(png_get_rowbytes(png, info));
    for (uint32_t y = 0; y < height; ++y) {
      png_read_row(png, row.data(), nullptr);
      // PNG stores the high byte first: the bytes 0x12, 0x34 make 0x1234. The row holds two bytes
      // a pixel, hence 2 * x.
      for (uint32_t x = 0; x < width; ++x)
        values.push_back(static_cast<uint16_t>((row[2 * x] << 8) | row[2 * x + 1]));
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return values;
}

using ExportFormatsTest = CliTest;

TEST_F(ExportFormatsTest, BrushWrapsTheSamePolygonList) {
  const std::vector<int32_t> samples = {0, 10, 0, 4, 14, 5};
  const std::string grid = WriteGrid("slope.scg", 3, 2, 32.0f, samples);
  const std::string plain = PlainT3d(3, 2, 32.0f, samples);
  struct Case {
    std::vector<std::string> options;
    std::string name;
  };
  // The three ways to give the option: alone, which takes the default name Terrain; with the name
  // as the next argument; and joined by an equals sign.
  const Case cases[] = {
      {{"--brush"}, "Terrain"},
      {{"--brush", "Hill_2"}, "Hill_2"},
      {{"--brush=Ridge"}, "Ridge"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments = {"export", grid, "-"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const T3dOutline outline = ReadT3d(outcome.out);
    EXPECT_EQ(outline.faults, std::vector<std::string>());
    // Must stop the test when it fails: the next check builds a range up to begin() + 4, which a
    // shorter list does not have.
    ASSERT_GE(outline.openings.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(outline.openings.begin(), outline.openings.begin() + 4),
              (std::vector<std::string>{"Map", "Map/Actor", "Map/Actor/Brush", "Map/Actor/Brush/PolyList"}));
    // Ten polygons, all inside the list; nothing else opens.
    EXPECT_EQ(outline.openings.size(), 4u + 10u);
    EXPECT_EQ(outline.openings.back(), "Map/Actor/Brush/PolyList/Polygon");
    // rfind with position 0 can match only at the very start, so this checks a prefix.
    EXPECT_EQ(outcome.out.rfind("Begin Map\r\nBegin Actor Class=Brush Name=" + c.name + "\r\n", 0), 0u);
    EXPECT_NE(outcome.out.find("Begin Brush Name=" + c.name + "\r\n"), std::string::npos);
    // Compares order as well as content: a property that moves, or an extra one, fails here.
    EXPECT_EQ(outline.actorProperties,
              (std::vector<std::string>{"CsgOper=CSG_Add", "MainScale=(SheerAxis=SHEER_ZX)",
                                        "PostScale=(SheerAxis=SHEER_ZX)",
                                        "Brush=Model'MyLevel." + c.name + "'", "Name=" + c.name}));
    EXPECT_EQ(outline.polyList, plain);
  }
  // Without --brush, standard output gets exactly the plain list.
  EXPECT_EQ(Run({"export", grid, "-"}).out, plain);
}

// --location puts the actor at that place in the level, after its scales; the model is the same.
TEST_F(ExportFormatsTest, BrushAtALocation) {
  const std::vector<int32_t> samples = {0, 10, 0, 4, 14, 5};
  const std::string grid = WriteGrid("slope.scg", 3, 2, 32.0f, samples);
  const std::string plain = PlainT3d(3, 2, 32.0f, samples);
  // The same export without a place, the baseline from which each case may differ by one line.
  const std::string unplaced = Run({"export", grid, "-", "--brush", "Hill"}).out;
  struct Case {
    std::string location;
    std::string line;
  };
  // Each number is written with six decimals, whatever its form on the command line: 1e3 becomes
  // 1000.000000, and 0.0000004 rounds to 0.000000.
  const Case cases[] = {
      {"0,0,0", "Location=(X=0.000000,Y=0.000000,Z=0.000000)"},
      {"8192,-4096.5,16", "Location=(X=8192.000000,Y=-4096.500000,Z=16.000000)"},
      {"1e3,0.0000004,-0.25", "Location=(X=1000.000000,Y=0.000000,Z=-0.250000)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const Outcome outcome = Run({"export", grid, "-", "--brush", "Hill", "--location", c.location});
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "");
    const T3dOutline outline = ReadT3d(outcome.out);
    EXPECT_EQ(outline.faults, std::vector<std::string>());
    EXPECT_EQ(outline.actorProperties,
              (std::vector<std::string>{"CsgOper=CSG_Add", "MainScale=(SheerAxis=SHEER_ZX)",
                                        "PostScale=(SheerAxis=SHEER_ZX)", c.line, "Brush=Model'MyLevel.Hill'",
                                        "Name=Hill"}));
    EXPECT_EQ(outline.polyList, plain);
    // Only the one line differs from the actor without a location.
    const std::string line = "    " + c.line + "\r\n";
    // The searched line carries its four spaces and its CR LF, so cutting it out joins its
    // neighbours exactly as they stand in the unplaced text.
    const size_t at = outcome.out.find(line);
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(outcome.out.substr(0, at) + outcome.out.substr(at + line.size()), unplaced);
  }
}

TEST_F(ExportFormatsTest, SixteenBitRoundTrips) {
  // Heights to a PNG and back, the default mapping: every height of 0..1020 survives.
  std::vector<int32_t> heights;
  for (int32_t h = 0; h <= 1020; ++h) heights.push_back(h);
  // 1021 is prime and fills no grid wider than one sample, so one more height is added to make a
  // rectangle.
  heights.push_back(517);  // 1022 samples: 73 x 14
  const std::string grid = WriteGrid("ramp.scg", 73, 14, 4.0f, heights);
  const std::string png = PathOf("ramp.png");
  Outcome outcome = Run({"export", grid, png});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  uint32_t width = 0, height = 0;
  const std::vector<uint16_t> values = ReadPng16(png, width, height);
  EXPECT_EQ(width, 73u);
  EXPECT_EQ(height, 14u);
  // Stops the test before values[1020] is read: ReadPng16 gives an empty vector for a file it
  // cannot use.
  ASSERT_EQ(values.size(), heights.size());
  EXPECT_EQ(values[0], 0);
  EXPECT_EQ(values[1020], 65535);
  EXPECT_EQ(values[510], 32768);  // 32767.5, rounded up
  const std::string back = PathOf("back.scg");
  // The import's size counts cells: 72x13 cells have 73x14 samples, one for each pixel, so nothing
  // is resampled.
  ASSERT_EQ(Run({"import", png, "72x13", "4", back}).status, 0);
  EXPECT_EQ(Grid(back)->samples, heights);

  // A 16-bit heightmap imported and exported at its size gives back its values, as PNG and as RAW.
  std::vector<uint8_t> raw;
  std::vector<uint16_t> original;
  for (uint32_t i = 0; i < 12; ++i) {
    // Stays within 16 bits: the largest, at i = 11, is 65527 + 6 = 65533. The small second term
    // keeps the values off an even ramp.
    const uint16_t v = static_cast<uint16_t>(i * 5957 + (i % 3) * 3);
    original.push_back(v);
    // The RAW file is low byte first, the opposite of a PNG.
    raw.push_back(static_cast<uint8_t>(v & 0xFF));
    raw.push_back(static_cast<uint8_t>(v >> 8));
  }
  const std::string rawPath = WriteBytes("hill.r16", raw);
  const std::string imported = PathOf("hill.scg");
  // A RAW file has no header, so --raw gives its 4x3 pixels. The heights 0:65535 map each value
  // onto itself; the default 0:1020 would merge neighbouring values.
  ASSERT_EQ(Run({"import", rawPath, "3x2", "1", imported, "--raw", "4x3", "--heights", "0:65535"}).status, 0);
  const std::string again = PathOf("again.r16");
  // Needs the range of the import: under the default 0:1020 the larger samples would be refused as
  // outside the heights.
  outcome = Run({"export", imported, again, "--heights", "0:65535"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(ReadFile(again), std::string(raw.begin(), raw.end()));
  // This extension names no picture format, so --format alone decides.
  const std::string againPng = PathOf("again.out");
  ASSERT_EQ(Run({"export", imported, againPng, "--format", "png", "--heights", "0:65535"}).status, 0);
  EXPECT_EQ(ReadPng16(againPng, width, height), original);
}

// The format comes from --format when the solid goes to standard output and from the extension, in
// either case of letters, when it goes to a file.
TEST_F(ExportFormatsTest, SolidsByExtensionFormatOrStandardOutput) {
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  // 4 grid points, a ring of 4 and the centre; 2 top, 8 wall and 4 floor triangles.
  Outcome outcome = Run({"export", grid, "-", "--format", "obj"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  size_t vertices = 0, faces = 0;
  // Steps from line start to line start. It ends because the output closes with a newline: the
  // position after the last one is the text's size. The space in "v " and "f " keeps other records
  // that begin with the same letter out of the counts.
  for (size_t at = 0; at < outcome.out.size(); at = outcome.out.find('\n', at) + 1) {
    vertices += outcome.out.compare(at, 2, "v ") == 0;
    faces += outcome.out.compare(at, 2, "f ") == 0;
  }
  EXPECT_EQ(vertices, 9u);
  EXPECT_EQ(faces, 14u);
  const std::string stl = PathOf("cell.STL");
  ASSERT_EQ(Run({"export", grid, stl}).status, 0);
  // A binary STL is an 80-byte header, a 4-byte count and 50 bytes a triangle: 84 + 700 = 784
  // bytes here.
  EXPECT_EQ(fs::file_size(stl), 84u + 14 * 50);
  // The same bytes on one thread as on many.
  const std::string big = WriteGrid("big.scg", 400, 300, 8.0f, std::vector<int32_t>(120000, 7));
  const Outcome one = Run({"export", big, "-", "--format", "obj", "--threads", "1"});
  const Outcome many = Run({"export", big, "-", "--format", "obj", "--threads", "8"});
  ASSERT_EQ(one.status, 0) << one.err;
  EXPECT_EQ(one.out, many.out);
}

// The STL's 80-byte header is its text and then zero bytes, so that a reader that prints it as a C
// string shows the text alone; then the triangle count.
TEST_F(ExportFormatsTest, StlHeaderIsTextThenZeros) {
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 4, 9, 2});
  const std::string text = "binary STL of a closed solid from scarpwork-cli: x east, y north, z up";
  // Runs the full export and the one with --max-error. At an error of 0 a single cell has nothing
  // to drop, so both give the same 14 triangles.
  for (const std::vector<std::string>& options : {std::vector<std::string>{}, {"--max-error", "0"}}) {
    SCOPED_TRACE(options.empty() ? "full" : "adaptive");
    std::vector<std::string> arguments = {"export", grid, PathOf("cell.stl")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    ASSERT_EQ(Run(arguments).status, 0);
    const std::string stl = ReadFile(PathOf("cell.stl"));
    ASSERT_EQ(stl.size(), 84u + 14 * 50);
    EXPECT_EQ(stl.substr(0, text.size()), text);
    EXPECT_EQ(stl.substr(text.size(), 80 - text.size()), std::string(80 - text.size(), '\0'));
    // The count 14 is stored low byte first. The explicit length of 4 is needed because a string
    // built from the literal alone would end at its first zero byte.
    EXPECT_EQ(stl.substr(80, 4), std::string("\x0e\0\0\0", 4));
  }
}

TEST_F(ExportFormatsTest, RefusalsAndTheFloorWarning) {
  const std::string thin = WriteGrid("thin.scg", 1, 3, 32.0f, {0, 0, 0});
  // Two samples, 1021 and -3, lie just outside the default 0:1020; widening the range to -3:1020
  // leaves only 1021 outside, which gives the singular wording.
  const std::string high = WriteGrid("high.scg", 2, 2, 32.0f, {0, 1021, -3, 5});
  // The scale itself still fits a float, but two cells of it span 6.8e38, past the largest float
  // of about 3.4e38.
  const std::string vast = WriteGrid("vast.scg", 3, 3, 3.4e38f, std::vector<int32_t>(9, 0));
  const std::string out = PathOf("out.file");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string err;  // the whole message, or its first line for usage errors
  };
  // Status 1 is for a grid that cannot be exported as asked, status 2 for a command line that is
  // refused, the missing georeference for --at-source included.
  const Case cases[] = {
      {{"export", thin, out, "--format", "obj"},
       1,
       "scarpwork-cli: a grid of 1x3 samples has no solid: it takes at least 2x2 samples\n"},
      {{"export", thin, out, "--format", "stl"},
       1,
       "scarpwork-cli: a grid of 1x3 samples has no solid: it takes at least 2x2 samples\n"},
      {{"export", high, out, "--format", "png"},
       1,
       "scarpwork-cli: 2 samples lie outside the heights 0:1020 (the grid runs from -3 to 1021); give "
       "--heights LOW:HIGH that covers them\n"},
      {{"export", high, out, "--format", "r16", "--heights", "-3:1020"},
       1,
       "scarpwork-cli: 1 sample lies outside the heights -3:1020 (the grid runs from -3 to 1021); give "
       "--heights LOW:HIGH that covers them\n"},
      {{"export", high, out, "--format", "ply"},
       2,
       "scarpwork-cli: export: --format takes t3d, obj, stl, png or r16, not ply\n"},
      {{"export", high, out, "--format", "obj", "--brush"},
       2,
       "scarpwork-cli: export: --brush wraps a T3D export only\n"},
      {{"export", high, PathOf("out.t3d"), "--brush=9lives"},
       2,
       "scarpwork-cli: export: a brush name takes 1 to 64 letters, digits and underscores and does not start "
       "with a digit: 9lives\n"},
      {{"export", high, PathOf("out.t3d"), "--heights", "0:9"},
       2,
       "scarpwork-cli: export: --heights applies to png and r16 exports\n"},
      {{"export", high, PathOf("out.t3d"), "--threads", "0"},
       2,
       "scarpwork-cli: export: --threads takes 1 to 256: 0\n"},
      {{"export", vast, out, "--format", "stl"},
       1,
       "scarpwork-cli: the solid's extent of 6.8e+38 x 6.8e+38 passes the largest float in an STL file "
       "(3.402823e+38); export it as OBJ or with a smaller scale\n"},
      {{"export", high, PathOf("out.t3d"), "--location", "1,2,3"},
       2,
       "scarpwork-cli: export: --location places a --brush actor\n"},
      {{"export", high, PathOf("out.t3d"), "--brush", "--location", "1,2"},
       2,
       "scarpwork-cli: export: --location takes X,Y,Z, three finite numbers: 1,2\n"},
      {{"export", high, PathOf("out.t3d"), "--brush", "--location", "1,2,inf"},
       2,
       "scarpwork-cli: export: --location takes X,Y,Z, three finite numbers: 1,2,inf\n"},
      {{"export", high, PathOf("out.t3d"), "--brush", "--location", "1,,3"},
       2,
       "scarpwork-cli: export: --location takes X,Y,Z, three finite numbers: 1,,3\n"},
      {{"export", high, PathOf("out.t3d"), "--at-source"},
       2,
       "scarpwork-cli: export: --at-source applies to obj and stl exports\n"},
      {{"export", high, out, "--format", "stl", "--at-source"},
       2,
       "scarpwork-cli: export: " + high + " has no georeference (" + high +
           ".geo) to place --at-source by\n"},
      {{"export", high, out, "--format", "obj", "--up", "x"},
       2,
       "scarpwork-cli: export: --up takes y or z, not x\n"},
      {{"export", high, out, "--format", "stl", "--up", "z"},
       2,
       "scarpwork-cli: export: --up applies to obj exports (stl is always z up)\n"},
  };
  for (const Case& c : cases) {
    // Reads the fourth argument, so each case needs at least four.
    SCOPED_TRACE(c.arguments[3] + " " + c.arguments.back());
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.out, "");
    // With no newline in the message, npos + 1 is 0 and the result is empty, so an unfinished or
    // missing message fails the comparison.
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1), c.err);
    EXPECT_FALSE(fs::exists(out));
  }

  // The OBJ's doubles hold what the STL's floats cannot.
  ASSERT_EQ(Run({"export", vast, out, "--format", "obj"}).status, 0);
  EXPECT_NE(ReadFile(out).find("e+38 "), std::string::npos);
  EXPECT_EQ(ReadFile(out).find("inf"), std::string::npos);
  fs::remove(out);

  // Samples at or below the floor: the solid is written, with a warning.
  const std::string low = WriteGrid("low.scg", 3, 2, 32.0f, {0, -16, 5, -40, -15, -17});
  for (const char* name : {"low.t3d", "low.obj", "low.stl"}) {
    SCOPED_TRACE(name);
    const Outcome outcome = Run({"export", low, PathOf(name)});
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(
        outcome.err,
        "scarpwork-cli: warning: 3 samples lie at or below the floor level -16 (the lowest is -40): the "
        "walls fold there and the solid crosses itself\n");
    EXPECT_TRUE(fs::exists(PathOf(name)));
  }
}

// An STL's floats hold integers up to 2^24 and only some beyond: where they round the grid, the
// export warns (unless quiet); OBJ, exact, does not.
TEST_F(ExportFormatsTest, StlWarnsWhereItsFloatsRoundTheHeights) {
  // 2^31 - 64 lies halfway between floats 128 apart and rounds to 2^31; 2^24 itself is exact.
  const std::string high = WriteGrid("high.scg", 2, 2, 32.0f, {2147483584, 16777216, 0, 5});
  // Both large heights are exact: 2^24 and every whole number below it fit a float's 24
  // significant bits.
  const std::string edge = WriteGrid("edge.scg", 2, 2, 32.0f, {16777216, 16777215, 7, 5});
  // 3 x 1.7 is no float, but positions are not warned of: only heights.
  const std::string odd = WriteGrid("odd.scg", 4, 2, 1.7f, std::vector<int32_t>(8, 3));
  // 16777217 is 2^24 + 1, the first whole number that a float cannot hold; it rounds to 2^24, 1
  // off.
  const std::string oddHigh = WriteGrid("oddhigh.scg", 4, 2, 1.7f, {0, 0, 0, 0, 0, 0, 0, 16777217});
  const auto warning = [](const char* off) {
    return std::string(
               "scarpwork-cli: warning: the STL's 32-bit floats cannot hold the grid's heights exactly: "
               "heights past 2^24 (16777216) lie up to ") +
           off + " off; OBJ keeps them exact\n";
  };
  struct Case {
    std::vector<std::string> arguments;
    std::string err;  // the whole of stderr
  };
  // The floor is the lowest sample minus --base: 5 - 33554436 = -33554431, which is -(2^25 - 1)
  // and rounds to -2^25, 1 off. The edge grid's samples are exact, so that warning comes from the
  // floor alone.
  const Case cases[] = {
      {{"export", high, PathOf("high.stl")}, warning("64")},
      {{"export", high, PathOf("high.stl"), "--max-error", "0"}, warning("64")},
      {{"export", high, "-", "--format", "stl", "-q"}, ""},
      {{"export", high, PathOf("high.obj")}, ""},
      {{"export", edge, PathOf("edge.stl")}, ""},
      // The floor is a height too: at 5 - 33554436 (odd, between floats 2 apart) it rounds by 1; a
      // fractional one within 2^24 only by a fraction of a float step.
      {{"export", edge, PathOf("edge.stl"), "--base", "33554436"}, warning("1")},
      {{"export", edge, PathOf("edge.stl"), "--base", "0.1"}, ""},
      {{"export", odd, PathOf("odd.stl")}, ""},
      {{"export", oddHigh, PathOf("oddhigh.stl")}, warning("1")},
      {{"export", oddHigh, PathOf("oddhigh.stl"), "--quiet"}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[1] + " " + c.arguments.back());
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, 0);
    // Compares the whole of stderr, so an empty expectation also rules out any other message.
    EXPECT_EQ(outcome.err, c.err);
  }
}

}  // namespace
