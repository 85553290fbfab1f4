// scarpwork-cli run as a program: its output files, its messages and its exit status.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/T3dWriter.h"
#include "grid/GridFile.h"
#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"
#include "mesh/PolygonList.h"
#include "tests/tools/CliFixture.h"

namespace {

// A 3 x 2 BMP of the given bit count whose file rows are 10 11 12 and 20 21 22 (the last is the top).
std::vector<uint8_t> PictureBmp(uint16_t bitCount) {
  std::vector<uint8_t> out = {'B', 'M'};
  PutU32(out, 1086);
  PutU32(out, 0);
  PutU32(out, 1078);
  PutU32(out, 40);
  PutU32(out, 3);
  PutU32(out, 2);
  out.push_back(1);
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(bitCount));
  out.push_back(0);
  for (int i = 0; i < 6; ++i) PutU32(out, 0);
  for (int i = 0; i < 256; ++i) PutU32(out, 0x00FFFFFFu - static_cast<uint32_t>(i));
  for (uint8_t v : {10, 11, 12, 0, 20, 21, 22, 0}) out.push_back(v);
  return out;
}

TEST_F(CliTest, NewThenInfo) {
  const std::string grid = PathOf("new.scg");
  Outcome made = Run({"new", "16x16", "32", grid});
  EXPECT_EQ(made.status, 0) << made.err;
  EXPECT_EQ(made.out, "");
  EXPECT_EQ(made.err, "");
  // Header of 15 bytes and 17 x 17 samples of 4 bytes; nothing in it is a line feed.
  EXPECT_EQ(fs::file_size(grid), 15u + 4 * 17 * 17);

  Outcome info = Run({"info", grid});
  EXPECT_EQ(info.status, 0) << info.err;
  // 16 x 16 flat cells: 256 quads, 32 + 32 walls and the floor; the T3D size is that of the file
  // that export writes.
  const std::string exported = PathOf("new.t3d");
  ASSERT_EQ(Run({"export", grid, exported}).status, 0);
  EXPECT_EQ(info.out,
            "width 17\nheight 17\nscale 32\nlowest 0\nhighest 0\ncells 16x16\nsamples 289\n"
            "at or below floor 0\npolygons 321\nt3d bytes " +
                std::to_string(fs::file_size(exported)) + "\n");
  EXPECT_EQ(info.err, "");

  // The batch tool takes a fractional scale and asks nothing above 32 cells.
  ASSERT_EQ(Run({"new", "40X2", "2.5", grid}).status, 0);
  EXPECT_EQ(Run({"info", grid}).out.substr(0, 58),
            "width 41\nheight 3\nscale 2.5\nlowest 0\nhighest 0\ncells 40x2\n");
}

TEST_F(CliTest, InfoGivesTheExtremes) {
  const std::string grid = WriteGrid("extremes.scg", 3, 2, 0.75f, {-7, -16, 12, 5, 2573, -20});
  const Outcome info = Run({"info", grid});
  EXPECT_EQ(info.status, 0) << info.err;
  // Two samples at or below the floor (-16 itself counts); 2 x 1 cells, both split in two triangles.
  EXPECT_EQ(info.out.substr(0, info.out.find("t3d bytes")),
            "width 3\nheight 2\nscale 0.75\nlowest -20\nhighest 2573\ncells 2x1\nsamples 6\n"
            "at or below floor 2\npolygons 11\n");
}

// What the New dialog refuses is a usage error that states the rule.
TEST_F(CliTest, NewRefusesWhatTheDialogRefuses) {
  struct Case {
    const char* size;
    const char* scale;
    std::string message;
  };
  const std::string atLeastOne = "scarpwork-cli: new: a grid takes at least 1 cell each way, not ";
  const std::string atMost =
      "scarpwork-cli: new: a grid holds at most 67108864 samples (the largest square is 8191x8191 cells); ";
  const std::string scale = "scarpwork-cli: new: the scale (the samples' spacing) takes 1 or more: ";
  const Case cases[] = {
      {"0x16", "32", atLeastOne + "0x16\n"},
      {"16x0", "32", atLeastOne + "16x0\n"},
      {"-1x4", "32", atLeastOne + "-1x4\n"},
      {"16x16", "0", scale + "0\n"},
      {"4x4", "0.5", scale + "0.5\n"},
      {"8192x8192", "32", atMost + "8192x8192 cells are 8193x8193 samples\n"},
      {"10000x10000", "32", atMost + "10000x10000 cells are 10001x10001 samples\n"},
      {"2147483647x1", "32", atMost + "2147483647x1 cells are 2147483648x2 samples\n"},
  };
  const std::string grid = PathOf("refused.scg");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size + std::string(" ") + c.scale);
    const Outcome outcome = Run({"new", c.size, c.scale, grid});
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.err, c.message + "see 'scarpwork-cli new --help'\n");
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists(grid));
  }
  // The largest square and the longest strip of 64 Mi samples are made.
  EXPECT_EQ(Run({"new", "8191x8191", "32", "/dev/null"}).status, 0);
  EXPECT_EQ(Run({"new", "16383x4095", "1", "/dev/null"}).status, 0);
}

TEST_F(CliTest, ExportWritesWhatTheWriterWrites) {
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::string exported = PathOf("cell.t3d");
  const Outcome outcome = Run({"export", grid, exported});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out + outcome.err, "");
  const std::string text = ReadFile(exported);

  // One flat cell with walls: six polygons of ten lines, and the first and last line, CR LF each.
  EXPECT_EQ(text.size(), 2586u);
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 62);
  EXPECT_EQ(text.rfind("Begin PolyList\r\n   Begin Polygon Item=Outer Link=1\r\n", 0), 0u);
  // The floor comes first.
  EXPECT_NE(text.find("Link=1\r\n      Origin   +0.000000,+0.000000,+0.000000\r\n      Normal   "
                      "+0.000000,+0.000000,-1.000000\r\n"),
            std::string::npos);

  // And byte for byte the file that the writer makes from the same solid, as File > Export builds it.
  HeightGrid same(2, 2);
  same.scale = 32.0f;
  PolygonList list;
  list.PushChain(BuildMesh(same, true));
  const std::string direct = PathOf("direct.t3d");
  ASSERT_FALSE(WritePolyList(list, direct).has_value());
  EXPECT_EQ(text, ReadFile(direct));
}

TEST_F(CliTest, ExportOfASlopedGridMatchesTheWriter) {
  const std::string grid = WriteGrid("slope.scg", 3, 2, 32.0f, {0, 10, 0, 4, 14, 5});
  const std::string exported = PathOf("slope.t3d");
  ASSERT_EQ(Run({"export", grid, exported}).status, 0);
  HeightGrid same(3, 2);
  same.scale = 32.0f;
  same.samples = {0, 10, 0, 4, 14, 5};
  PolygonList list;
  list.PushChain(BuildMesh(same, true));
  ASSERT_EQ(list.Size(), 10u);
  const std::string direct = PathOf("direct.t3d");
  ASSERT_FALSE(WritePolyList(list, direct).has_value());
  EXPECT_EQ(ReadFile(exported), ReadFile(direct));
}

TEST_F(CliTest, ImportResamplesThePicture) {
  const std::string picture = WriteBytes("picture.bmp", PictureBmp(8));
  const std::string grid = PathOf("imported.scg");

  // As many samples as pixels: each sample is 4 x its pixel's index, the picture's top row first.
  Outcome outcome = Run({"import", picture, "2x1", "8", grid});
  EXPECT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_EQ(outcome.out + outcome.err, "");
  std::unique_ptr<HeightGrid> made = Grid(grid);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->width, 3);
  EXPECT_EQ(made->height, 2);
  EXPECT_EQ(made->scale, 8.0f);
  EXPECT_EQ(made->samples, (std::vector<int32_t>{80, 84, 88, 40, 44, 48}));

  // 4 x 3 cells: 5 x 4 samples with float steps 0.6 across (columns 0 0 1 1 2) and 0.5 down (rows 0 0 1 1).
  ASSERT_EQ(Run({"import", picture, "4x3", "16", grid}).status, 0);
  made = Grid(grid);
  ASSERT_TRUE(made);
  EXPECT_EQ(made->width, 5);
  EXPECT_EQ(made->height, 4);
  EXPECT_EQ(made->samples, (std::vector<int32_t>{80, 80, 84, 84, 88,  //
                                                 80, 80, 84, 84, 88,  //
                                                 40, 40, 44, 44, 48,  //
                                                 40, 40, 44, 44, 48}));
}

TEST_F(CliTest, ImportFailures) {
  const std::string grid = PathOf("imported.scg");
  const std::string missing = PathOf("missing.bmp");
  Outcome outcome = Run({"import", missing, "16x16", "32", grid});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "scarpwork-cli: " + missing +
                             ": No such file or directory\nscarpwork-cli: Couldn't read " + missing + "!\n");

  // The reader's own message comes first.
  const std::string deep = WriteBytes("deep.bmp", PictureBmp(24));
  outcome = Run({"import", deep, "16x16", "32", grid});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err,
            "scarpwork-cli: BMP is not 8-bit! (BMP pictures are read by palette index, 8 bits a pixel; save "
            "a grey heightmap as PNG or PGM)\nscarpwork-cli: Couldn't read " +
                deep + "!\n");

  // A size no grid takes is the command line's fault, told before the picture is read.
  outcome = Run({"import", missing, "16x0", "32", grid});
  EXPECT_EQ(outcome.status, 2);
  EXPECT_EQ(outcome.err,
            "scarpwork-cli: import: a grid takes at least 1 cell each way, not 16x0\n"
            "see 'scarpwork-cli import --help'\n");
  EXPECT_FALSE(fs::exists(grid));
}

TEST_F(CliTest, FiltersAndRandom) {
  std::vector<int32_t> peak(25, 0);
  peak[2 + 2 * 5] = 60;
  const std::string in = WriteGrid("peak.scg", 5, 5, 16.0f, peak);
  const std::string out = PathOf("out.scg");

  // Smooth: (4 x 60) / 6 in the middle, 0.5 x 60 / 6 on its four direct neighbours.
  ASSERT_EQ(Run({"smooth", in, out}).status, 0);
  std::unique_ptr<HeightGrid> grid = Grid(out);
  ASSERT_TRUE(grid);
  std::vector<int32_t> expected(25, 0);
  expected[2 + 2 * 5] = 40;
  for (int index : {2 + 1 * 5, 1 + 2 * 5, 3 + 2 * 5, 2 + 3 * 5}) expected[index] = 5;
  EXPECT_EQ(grid->samples, expected);
  EXPECT_EQ(grid->scale, 16.0f);

  // Sharpen keeps every sample within 2^24 and brings 2^24 + 1 to 2^24 (the float sum).
  const std::string big = WriteGrid("big.scg", 2, 2, 16.0f, {16777217, -3, 16777216, 9});
  ASSERT_EQ(Run({"sharpen", big, out}).status, 0);
  grid = Grid(out);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->samples, (std::vector<int32_t>{16777216, -3, 16777216, 9}));

  // Random: every sample 0..127, the size and scale unchanged.
  const std::string tall = WriteGrid("tall.scg", 3, 2, 7.0f, std::vector<int32_t>(6, 1000));
  ASSERT_EQ(Run({"random", tall, out}).status, 0);
  grid = Grid(out);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->width, 3);
  EXPECT_EQ(grid->height, 2);
  EXPECT_EQ(grid->scale, 7.0f);
  for (int32_t sample : grid->samples) {
    EXPECT_GE(sample, 0);
    EXPECT_LE(sample, 127);
  }
}

TEST_F(CliTest, AGridThatDoesNotLoadIsAnError) {
  const std::string missing = PathOf("missing.scg");
  const std::string notGrid = WriteBytes("not.scg", {'H', 'F', '2', 1, 0, 0, 0, 1, 0, 0, 0});
  const std::string out = PathOf("out.t3d");
  for (const char* command : {"smooth", "sharpen", "random", "export", "info"}) {
    for (const std::string& in : {missing, notGrid}) {
      SCOPED_TRACE(std::string(command) + " " + in);
      // An existing output is left as it was: the fallback grid is never written.
      std::ofstream(out, std::ios::binary) << "keep";
      std::vector<std::string> arguments = {command, in};
      if (std::string(command) != "info") arguments.push_back(out);
      const Outcome outcome = Run(arguments);
      EXPECT_EQ(outcome.status, 1);
      EXPECT_EQ(outcome.out, "");
      EXPECT_EQ(outcome.err, "scarpwork-cli: " + (in == missing ? "Couldn't open " + in + " for reading: No such file or directory\n"
                                                                : in + " is not a SCG file\n"));
      EXPECT_EQ(ReadFile(out), "keep");
    }
  }
}

TEST_F(CliTest, AnOutputThatCannotBeWritten) {
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::string nowhere = PathOf("no-such-folder/out.t3d");
  // The system's reason follows the message.
  Outcome outcome = Run({"new", "1x1", "1", nowhere});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "scarpwork-cli: Couldn't open " + nowhere + " for writing: No such file or directory\n");
  outcome = Run({"export", grid, nowhere});
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "scarpwork-cli: Couldn't open " + nowhere + " for writing: No such file or directory\n");
  EXPECT_FALSE(fs::exists(PathOf("no-such-folder")));
}

// Text printed on a full standard output is lost: the command fails with a message, as a file
// output that cannot be written does.
TEST_F(CliTest, AStandardOutputThatCannotBeWritten) {
  if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::vector<std::vector<std::string>> commands = {
      {"info", grid}, {"--help"}, {"--version"}, {"export", "--help"}, {"export", grid, "-"}};
  for (const std::vector<std::string>& command : commands) {
    const Outcome outcome = RunWithOutput(command, "/dev/full");
    EXPECT_EQ(outcome.status, 1) << command[0];
    const std::string message = command.back() == "-"
                                    ? "Couldn't write standard output: No space left on device"
                                    : "Couldn't write the standard output!";
    EXPECT_EQ(outcome.err, "scarpwork-cli: " + message + "\n") << command[0];
  }
  // On an output that takes the text, the same commands succeed.
  EXPECT_EQ(RunWithOutput({"info", grid}, "/dev/null").status, 0);
}

// Standard output under a file-size limit fails as a named file does: status 1 and the message,
// not the end of the process by SIGXFSZ.
TEST_F(CliTest, StandardOutputOverTheFileSizeLimitIsAFailedWrite) {
  std::vector<int32_t> samples(60 * 60, 5);
  const std::string grid = WriteGrid("hills.scg", 60, 60, 32.0f, samples);
  for (const std::string& out : {std::string("-"), PathOf("named.t3d")}) {
    SCOPED_TRACE(out);
    const std::string command = "ulimit -f 100 && exec \"$0\" export \"$1\" \"$2\" > " + PathOf("limited.t3d");
    const Outcome outcome = Run({"-c", command, SCARPWORK_CLI, grid, out}, "/dev/null", 0, "/bin/sh");
    EXPECT_EQ(outcome.status, 1);
    const std::string named = out == "-" ? "standard output" : out;
    EXPECT_EQ(outcome.err, "scarpwork-cli: Couldn't write " + named + ": File too large\n");
  }
}

// Under a 300 MB address space an export succeeds at any thread count: the formatting threads'
// buffers come from the caller, and threads that cannot be had are done without. Only at one
// thread may memory run out, with the message that names the export's buffers.
TEST_F(CliTest, ExportsUnderAnAddressSpaceLimit) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start inside a small address space";
#endif
  std::vector<int32_t> samples(257 * 257);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i * 2654435761u % 128);
  const std::string grid = WriteGrid("hills.scg", 257, 257, 32.0f, samples);
  const std::string reference = PathOf("reference.t3d");
  ASSERT_EQ(Run({"export", "--threads", "1", grid, reference}).status, 0);
  for (const char* threads : {"1", "0", "256"}) {
    const std::string out = PathOf(std::string("limited-") + threads + ".t3d");
    std::vector<std::string> arguments = {"export", grid, out};
    if (std::string(threads) != "0") arguments.insert(arguments.begin() + 1, {"--threads", threads});
    for (int round = 0; round < 3; ++round) {
      const Outcome outcome = Run(arguments, "/dev/null", 300 * 1024);
      if (outcome.status == 1 && std::string(threads) == "1") {
        EXPECT_EQ(outcome.err, "scarpwork-cli: Not enough memory for the export's buffers!\n");
        continue;
      }
      EXPECT_EQ(outcome.status, 0) << threads << " threads: " << outcome.err;
      EXPECT_TRUE(ReadFile(out) == ReadFile(reference)) << threads << " threads";
    }
  }
}

TEST_F(CliTest, ExportOnAnyNumberOfThreads) {
  // Big enough for many chunks of text, so that the threads share the work.
  std::vector<int32_t> samples(120 * 90);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int32_t>(i * 7919 % 97) - 20;
  const std::string grid = WriteGrid("hills.scg", 120, 90, 16.0f, samples);
  HeightGrid same(120, 90);
  same.scale = 16.0f;
  same.samples = samples;
  PolygonList list;
  list.PushChain(BuildMesh(same, true));
  const std::string direct = PathOf("direct.t3d");
  ASSERT_FALSE(WritePolyList(list, direct).has_value());
  for (const char* threads : {"1", "3", "16"}) {
    const std::string exported = PathOf(std::string("hills-") + threads + ".t3d");
    const Outcome outcome = Run({"export", "--threads", threads, grid, exported});
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(ReadFile(exported), ReadFile(direct)) << threads << " threads";
  }
}

TEST_F(CliTest, RunningOutOfMemoryIsAMessage) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "the address sanitizer cannot start inside a small address space";
#endif
  // 8191 x 8191 samples take 256 MiB; the tool may map 200 MB in all.
  const std::string out = PathOf("big.scg");
  const Outcome outcome = Run({"new", "8190x8190", "32", out}, "/dev/null", 200 * 1024);
  EXPECT_EQ(outcome.status, 1);
  EXPECT_EQ(outcome.err, "scarpwork-cli: Not enough memory for a grid of 8191x8191 samples!\n");
  EXPECT_FALSE(fs::exists(out));
}

// Messages that name the cause: after the editor's own words where the tool prints them, else in
// its own. Each command fails with its status and leaves no output.
TEST_F(CliTest, MessagesSayTheCause) {
  // 2049 x 2049 samples of noise (16 MiB) load within 112 MiB beyond the tool's start; their exact
  // surface, some eight million triangles, does not fit beside them.
  std::vector<int32_t> noise(2049 * 2049);
  for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<int32_t>((i * 2654435761u) % 1000);
  const std::string noisy = WriteGrid("noise.scg", 2049, 2049, 1.0f, noise);
  const std::string cell = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::vector<int32_t> flat(9, 0);
  const std::string infinite = WriteGrid("infinite.scg", 3, 3, std::numeric_limits<float>::infinity(), flat);
  const std::string below = WriteGrid("below.scg", 3, 3, -std::numeric_limits<float>::infinity(), flat);
  const std::string unknown = WriteGrid("unknown.scg", 3, 3, std::numeric_limits<float>::quiet_NaN(), flat);
  const std::string picture =
      WriteBytes("picture.pgm", {'P', '5', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3, 4});
  const std::string out = PathOf("out.file");
  const auto adaptive = [](const std::string& within) {
    return "scarpwork-cli: not enough memory for the adaptive surface within " + within +
           " beside the grid of 2049x2049 samples: a larger --max-error or a smaller --max-polygons makes it "
           "smaller\n";
  };
  const auto notFinite = [](const std::string& scale) {
    return "scarpwork-cli: a grid whose scale is not finite (" + scale + ") is not exported\n";
  };
  const std::string range = "the scale is out of range (it takes 1 to 3.40282347e+38): ";
  const std::string empty = "scarpwork-cli: Couldn't open  for writing: the path is empty\n";
  struct Case {
    std::vector<std::string> arguments;
    long addressLimitKb;  // beyond the tool's start; 0 for none
    int status;
    std::string err;
  };
  const Case cases[] = {
      {{"export", noisy, out, "--format", "obj", "--max-error", "0", "--threads", "1"},
       112 * 1024,
       1,
       adaptive("--max-error 0")},
      {{"info", noisy, "--max-error", "0", "--max-polygons", "100000000"},
       112 * 1024,
       1,
       adaptive("--max-error 0 and --max-polygons 100000000")},
      {{"export", infinite, out, "--format", "t3d"}, 0, 1, notFinite("inf")},
      {{"export", unknown, out, "--format", "t3d", "--brush"}, 0, 1, notFinite("nan")},
      {{"export", infinite, out, "--format", "t3d", "--max-error", "1"}, 0, 1, notFinite("inf")},
      {{"export", below, out, "--format", "obj"}, 0, 1, notFinite("-inf")},
      {{"export", infinite, out, "--format", "stl"}, 0, 1, notFinite("inf")},
      {{"export", unknown, out, "--format", "png"}, 0, 1, notFinite("nan")},
      {{"export", infinite, out, "--format", "r16"}, 0, 1, notFinite("inf")},
      {{"import", picture, out, "--spacing", "1e39"},
       0,
       2,
       "scarpwork-cli: import: " + range + "1e39\nsee 'scarpwork-cli import --help'\n"},
      {{"import", picture, out, "--spacing", "1e-50"},
       0,
       2,
       "scarpwork-cli: import: " + range + "1e-50\nsee 'scarpwork-cli import --help'\n"},
      {{"new", "2x2", "3.5e38", out},
       0,
       2,
       "scarpwork-cli: new: " + range + "3.5e38\nsee 'scarpwork-cli new --help'\n"},
      {{"new", "2x2", "32", ""}, 0, 1, empty},
      {{"smooth", cell, ""}, 0, 1, empty},
      {{"export", cell, "", "--format", "obj"}, 0, 1, empty},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const std::string& argument : c.arguments) line += argument + " ";
    SCOPED_TRACE(line);
#if defined(__SANITIZE_ADDRESS__)
    if (c.addressLimitKb > 0) continue;  // the address sanitizer cannot start inside a small address space
#endif
    const Outcome outcome = Run(c.arguments, "/dev/null", c.addressLimitKb);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err, c.err);
    EXPECT_EQ(outcome.out, "");
    EXPECT_FALSE(fs::exists(out));
  }
}

// Every usage error is two lines: what is wrong, and where the command's usage is; status 2.
TEST_F(CliTest, BadUsage) {
  const std::string out = PathOf("out.scg");
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::vector<std::vector<std::string>> cases = {
      {},
      {"frobnicate"},
      {"help", "frobnicate"},
      {"new"},
      {"new", "16x16", "32"},
      {"new", "16x16", "32", out, out},
      {"new", "16x16a", "32", out},
      {"new", "16", "32", out},
      {"new", "x16", "32", out},
      {"new", "16x", "32", out},
      {"new", " 16x16", "32", out},
      {"new", "+16x16", "32", out},
      {"new", "99999999999x1", "32", out},
      {"new", "16x16", "32x", out},
      {"new", "16x16", "nan", out},
      {"new", "16x16", "inf", out},
      {"new", "16x16", "", out},
      {"import", grid, "16x16", "32", out, out},
      {"info", "--verbose", grid},
      {"smooth", grid},
      {"export", grid, out, out},
      {"export", "--threads", grid, out},
      {"export", "--threads", "0", grid, out},
      {"export", "--threads=two", grid, out},
      {"export", grid, out, "--threads"},
      {"smooth", "--threads", "2", grid, out},
  };
  for (const auto& arguments : cases) {
    std::string shown;
    for (const std::string& argument : arguments) shown += "[" + argument + "] ";
    SCOPED_TRACE(shown);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    const bool known = !arguments.empty() && arguments[0] != "frobnicate" && arguments[0] != "help";
    const std::string prefix = "scarpwork-cli: " + (known ? arguments[0] + ": " : std::string());
    EXPECT_EQ(outcome.err.rfind(prefix, 0), 0u) << outcome.err;
    const std::string see = "see 'scarpwork-cli " + (known ? arguments[0] + " " : std::string()) + "--help'\n";
    const size_t lineEnd = outcome.err.find('\n');
    ASSERT_NE(lineEnd, std::string::npos);
    EXPECT_EQ(outcome.err.substr(lineEnd + 1), see);
    EXPECT_FALSE(fs::exists(out));
  }
}

// The usage errors a new user meets first, whole.
TEST_F(CliTest, UsageErrorsStateTheRule) {
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::string out = PathOf("out.xyz");
  struct Case {
    std::vector<std::string> arguments;
    std::string first;  // the first line; the second says where the command's usage is
  };
  const Case cases[] = {
      {{}, "scarpwork-cli: no command given"},
      {{"frobnicate"}, "scarpwork-cli: unknown command frobnicate"},
      {{"new", "0x0", "32", out}, "scarpwork-cli: new: a grid takes at least 1 cell each way, not 0x0"},
      {{"export", grid, "-", "--brush", "3D"},
       "scarpwork-cli: export: a brush name takes 1 to 64 letters, digits and underscores and does not start "
       "with a digit: 3D"},
      {{"export", grid, "-", "--brush", "My Hill"},
       "scarpwork-cli: export: takes 2 arguments (IN.scg OUT), not 3 (\"My Hill\" after --brush is no name: a "
       "name takes letters, digits and underscores, no spaces, and does not start with a digit)"},
      {{"export", grid, out},
       "scarpwork-cli: export: the format of " + out +
           " is not known from its name: give --format t3d, obj, stl, png or r16 (or name it .t3d, .obj, "
           ".stl, .png, .r16 or .raw)"},
      {{"export", grid, PathOf("terrain")},
       "scarpwork-cli: export: the format of " + PathOf("terrain") +
           " is not known from its name: give --format t3d, obj, stl, png or r16 (or name it .t3d, .obj, "
           ".stl, .png, .r16 or .raw)"},
      {{"export", grid, "-", "--threads", "0"}, "scarpwork-cli: export: --threads takes 1 to 256: 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.first);
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.first);
    EXPECT_FALSE(fs::exists(out));
  }
  // An extension names the format in any case; "-" is T3D; --format overrides the name.
  EXPECT_EQ(Run({"export", grid, PathOf("g.OBJ")}).status, 0);
  EXPECT_EQ(Run({"export", grid, "-"}).out.rfind("Begin PolyList\r\n", 0), 0u);
  EXPECT_EQ(Run({"export", grid, out, "--format", "t3d"}).status, 0);
}

// The short options: -h is --help, -V --version (which takes nothing after it), -q --quiet.
TEST_F(CliTest, ShortOptions) {
  EXPECT_EQ(Run({"-h"}).out, Run({"--help"}).out);
  EXPECT_EQ(Run({"export", "-h"}).out, Run({"export", "--help"}).out);
  const Outcome version = Run({"-V"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("scarpwork-cli ", 0), 0u) << version.out;
  EXPECT_EQ(version.out, Run({"--version"}).out);
  for (const std::string option : {"--version", "-V"}) {
    const Outcome extra = Run({option, "extra"});
    EXPECT_EQ(extra.status, 2);
    EXPECT_EQ(extra.out, "");
    EXPECT_EQ(extra.err,
              "scarpwork-cli: " + option + " takes no arguments, not 1\nsee 'scarpwork-cli --help'\n");
  }
  // -q silences a warning as --quiet does, wherever it stands, and is no argument.
  const std::string low = WriteGrid("low.scg", 2, 2, 32.0f, {0, -20, 0, 0});
  const std::string out = PathOf("low.t3d");
  EXPECT_NE(Run({"export", low, out}).err.find("warning"), std::string::npos);
  for (const std::vector<std::string>& arguments : {std::vector<std::string>{"export", "-q", low, out},
                                                    {"export", low, out, "-q"},
                                                    {"export", "--quiet", low, out}}) {
    SCOPED_TRACE(arguments[1]);
    const Outcome quiet = Run(arguments);
    EXPECT_EQ(quiet.status, 0);
    EXPECT_EQ(quiet.err, "");
  }
}

TEST_F(CliTest, HelpOnEveryCommand) {
  const std::vector<std::vector<std::string>> cases = {
      {"--help"},           {"new", "--help"},     {"import", "--help"},
      {"smooth", "--help"}, {"sharpen", "--help"}, {"random", "--help"},
      {"export", "--help"}, {"info", "--help"},    {"new", "16x16", "--help"},
      {"help", "import"},   {"help"},
  };
  for (const auto& arguments : cases) {
    SCOPED_TRACE(arguments[0] + " " + arguments.back());
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 0);
    EXPECT_EQ(outcome.err, "");
    const bool one = arguments.size() > 1;
    const std::string command = arguments[0] == "help" ? (one ? arguments[1] + " " : "") : (one ? arguments[0] + " " : "");
    EXPECT_EQ(outcome.out.rfind("usage: scarpwork-cli " + command, 0), 0u) << outcome.out;
  }
  // "help COMMAND" is "COMMAND --help".
  EXPECT_EQ(Run({"help", "export"}).out, Run({"export", "--help"}).out);
  // The overall usage names every command.
  const std::string usage = Run({"--help"}).out;
  for (const char* command : {"new", "import", "smooth", "sharpen", "random", "export", "info"}) {
    EXPECT_NE(usage.find(std::string("  ") + command + " "), std::string::npos) << command;
  }
}

}  // namespace
