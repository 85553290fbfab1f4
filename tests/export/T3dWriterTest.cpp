// The T3D polygon-list text: exact bytes, number formatting, and how the file is replaced.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <sstream>
#include <string>

#include "tests/support/T3dWriter.h"
#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"
#include "tests/support/TemporaryFolder.h"

namespace fs = std::filesystem;

namespace {

// Puts one number through WriteValue into a fresh in-memory sink, so the result is exactly the
// characters the file would hold for it, with no separator or line end: 32.0 gives "+32.000000".
std::string ValueText(double value) {
  T3dSink sink;
  WriteValue(sink, value);
  return sink.Text();
}

// The reference for ValueText. "%+f" forces a sign and six decimals, but takes its decimal point
// from the current C locale, which the locale test below relies on.
std::string CFormat(double value) {
  // Room for the longest finite double: a sign, 309 digits before the point, the point, six
  // decimals and the terminator make 318 bytes.
  char text[512];
  std::snprintf(text, sizeof text, "%+f", value);
  return text;
}

// Lines joined with CR LF, as the file holds them.
std::string WithCrLf(const std::string& lines) {
  // Expects bare LF in the input: text that already held CR LF would come out as CR CR LF.
  std::string text;
  for (char ch : lines) {
    if (ch == '\n') text += '\r';
    text += ch;
  }
  return text;
}

// PushChain turns the builder's order round, and Link numbers follow the list: for the flat 2x2
// grid the floor is Link=1 and the top quad Link=6.
PolygonList ExportList(const HeightGrid& grid) {
  PolygonList list;
  list.PushChain(BuildMesh(grid, true));
  return list;
}

// The samples stay as the constructor leaves them; kFlatTwoByTwoExport needs them at height 0,
// with corners at 0 and 32 from the scale.
HeightGrid FlatTwoByTwo() {
  HeightGrid grid(2, 2);
  grid.scale = 32.0f;
  return grid;
}

// Binary mode keeps each CR LF as it stands in the file. A file that cannot be opened reads as an
// empty string, so a missing export shows up as a text mismatch.
std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The stream is a temporary, so it is flushed and closed by the end of the statement and the text
// is in the file before the caller goes on. Old content is cut off first.
void WriteFile(const fs::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Floor first, then the walls from the last made, then the top quad.
const char kFlatTwoByTwoExport[] = R"(Begin PolyList
   Begin Polygon Item=Outer Link=1
      Origin   +0.000000,+0.000000,+0.000000
      Normal   +0.000000,+0.000000,-1.000000
      TextureU +1.000000,+0.000000,+0.000000
      TextureV +0.000000,+1.000000,+0.000000
      Vertex   +0.000000,+0.000000,-16.000000
      Vertex   +0.000000,+32.000000,-16.000000
      Vertex   +32.000000,+32.000000,-16.000000
      Vertex   +32.000000,+0.000000,-16.000000
   End Polygon
   Begin Polygon Item=Outer Link=2
      Origin   +0.000000,+0.000000,+0.000000
      Normal   +1.000000,+0.000000,+0.000000
      TextureU +1.000000,+0.000000,+0.000000
      TextureV +0.000000,+1.000000,+0.000000
      Vertex   +32.000000,+0.000000,+0.000000
      Vertex   +32.000000,+0.000000,-16.000000
      Vertex   +32.000000,+32.000000,-16.000000
      Vertex   +32.000000,+32.000000,+0.000000
   End Polygon
   Begin Polygon Item=Outer Link=3
      Origin   +0.000000,+0.000000,+0.000000
      Normal   -1.000000,+0.000000,-0.000000
      TextureU +1.000000,+0.000000,+0.000000
      TextureV +0.000000,+1.000000,+0.000000
      Vertex   +0.000000,+32.000000,+0.000000
      Vertex   +0.000000,+32.000000,-16.000000
      Vertex   +0.000000,+0.000000,-16.000000
      Vertex   +0.000000,+0.000000,+0.000000
   End Polygon
   Begin Polygon Item=Outer Link=4
      Origin   +0.000000,+0.000000,+0.000000
      Normal   +0.000000,+1.000000,+0.000000
      TextureU +1.000000,+0.000000,+0.000000
      TextureV +0.000000,+1.000000,+0.000000
      Vertex   +32.000000,+32.000000,+0.000000
      Vertex   +32.000000,+32.000000,-16.000000
      Vertex   +0.000000,+32.000000,-16.000000
      Vertex   +0.000000,+32.000000,+0.000000
   End Polygon
   Begin Polygon Item=Outer Link=5
      Origin   +0.000000,+0.000000,+0.000000
      Normal   +0.000000,-1.000000,+0.000000
      TextureU +1.000000,+0.000000,+0.000000
      TextureV +0.000000,+1.000000,+0.000000
      Vertex   +0.000000,+0.000000,+0.000000
      Vertex   +0.000000,+0.000000,-16.000000
      Vertex   +32.000000,+0.000000,-16.000000
      Vertex   +32.000000,+0.000000,+0.000000
   End Polygon
   Begin Polygon Item=Outer Link=6
      Origin   +0.000000,+0.000000,+0.000000
      Normal   +0.000000,+0.000000,+1.000000
      TextureU +1.000000,+0.000000,+0.000000
      TextureV +0.000000,+1.000000,+0.000000
      Vertex   +0.000000,+0.000000,+0.000000
      Vertex   +32.000000,+0.000000,+0.000000
      Vertex   +32.000000,+32.000000,+0.000000
      Vertex   +0.000000,+32.000000,+0.000000
   End Polygon
End PolyList
)";

// A fresh folder per test.
class T3dFileTest : public ::testing::Test {
 protected:
  // Names of everything in the folder, so a left-over temporary shows.
  std::string Listing() const {
    // Each name is followed by a space, so a folder with one file gives "terrain.t3d " and an
    // empty one gives "". Comparing the whole string catches extra files as well as missing ones.
    std::string names;
    for (const std::string& name : temporary_.Listing()) names += name + " ";
    return names;
  }

  // Must be declared before folder_: members are initialised in this order, and folder_ takes its
  // value from temporary_.path().
  TemporaryFolder temporary_;
  const fs::path& folder_ = temporary_.path();
};

// Checks in two ways: against snprintf for a wide spread of values, then against fixed strings,
// which would also catch an error that both formatters shared.
TEST(T3dWriterTest, ValueMatchesCFormatForAwkwardNumbers) {
  const double values[] = {0.0,
                           1.0,
                           -3.0,
                           0.6000000000000001,
                           0.0000005,
                           -0.0000005,
                           0.0000015,
                           2.5e-7,
                           0.0078125,  // exactly halfway between 0.007812 and 0.007813: to even
                           0.0234375,  // halfway, rounds up to even
                           -0.0234375,
                           1e20,
                           -1e-300,
                           4.9e-324,
                           123456789012345678.0,
                           9007199254740992.0,  // 2^53 and its neighbours leave the whole-number path
                           9007199254740994.0,
                           -9007199254740991.0,
                           0.5773502795520422,
                           -0.296174,
                           999999.9999995,
                           0.9999995,
                           1.7976931348623157e308,
                           -1.7976931348623157e308,
                           std::numeric_limits<double>::min()};
  for (double value : values) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ValueText(value), CFormat(value));
  }
  // Worked out by hand: what the file must show whatever the C library does.
  EXPECT_EQ(ValueText(-3.0), "-3.000000");
  EXPECT_EQ(ValueText(0.6000000000000001), "+0.600000");
  // The sign survives even when nothing else does: negative zero, and a tiny negative that rounds
  // to zero, both keep their minus.
  EXPECT_EQ(ValueText(-0.0), "-0.000000");
  EXPECT_EQ(ValueText(-1e-300), "-0.000000");
  // 0.0078125 is 2^-7 and 0.0234375 is 3 * 2^-7, both exact in binary, so these are true ties:
  // 7812.5 millionths goes down to the even 7812, 23437.5 up to the even 23438. A value such as
  // 0.0000015 has no exact double and rounds by whichever side its nearest double lies on.
  EXPECT_EQ(ValueText(0.0078125), "+0.007812");
  EXPECT_EQ(ValueText(0.0234375), "+0.023438");
  // 1e20 is exact as a double but far above 2^53, so its digits must come out in full, without an
  // exponent.
  EXPECT_EQ(ValueText(1e20), "+100000000000000000000.000000");
  EXPECT_EQ(ValueText(32.0), "+32.000000");
}

TEST(T3dWriterTest, NonNumbersReadAsCFormatWrites) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(ValueText(inf), "+inf");
  EXPECT_EQ(ValueText(-inf), "-inf");
  EXPECT_EQ(ValueText(nan), "+nan");
  // Negating a NaN flips its sign bit. Comparing a NaN with zero is false either way, so the minus
  // can only be found by looking at that bit.
  EXPECT_EQ(ValueText(-nan), "-nan");
}

TEST(T3dWriterTest, ValueIgnoresADecimalCommaLocale) {
  // Copied into a string because the returned pointer refers to storage that a later setlocale
  // call may overwrite.
  const std::string saved = std::setlocale(LC_ALL, nullptr);
  // A refused setlocale leaves the locale as it was, so skipping here needs no restore.
  if (std::setlocale(LC_ALL, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "de_DE.UTF-8 is not installed";
  // The C library now writes a comma; the file must not.
  const std::string local = CFormat(1.5);
  const std::string text = ValueText(1.5);
  const std::string small = ValueText(-0.296174);
  T3dSink sink;
  WriteVector(sink, Vector3(0.25, -16, 1e20));
  // The locale belongs to the whole process, so everything is formatted first and the old locale
  // put back before any check runs.
  std::setlocale(LC_ALL, saved.c_str());
  // Proves that the comma locale really took effect; without this the checks below could pass
  // having tested nothing.
  EXPECT_EQ(local, "+1,500000");
  EXPECT_EQ(text, "+1.500000");
  EXPECT_EQ(small, "-0.296174");
  EXPECT_EQ(sink.Text(), "+0.250000,-16.000000,+100000000000000000000.000000");
}

TEST(T3dWriterTest, VectorJoinsWithCommas) {
  T3dSink sink;
  WriteVector(sink, Vector3(32, 0, -16));
  EXPECT_EQ(sink.Text(), "+32.000000,+0.000000,-16.000000");
}

// The link number is the argument 12, not a property of the polygon. Only the flags and one vertex
// are set, so the remaining vectors show their zero defaults. Polygons in the flat 2x2 export show
// the other case, where no Flags word is written.
TEST(T3dWriterTest, FlagsStandBetweenItemAndLink) {
  Polygon polygon;
  polygon.flags = 5;
  polygon.AddVertex(Vector3(1, 2, 3));
  T3dSink sink;
  WritePolygon(sink, 12, polygon);
  EXPECT_EQ(sink.Text(), WithCrLf("   Begin Polygon Item=Outer Flags=5 Link=12\n"
                                  "      Origin   +0.000000,+0.000000,+0.000000\n"
                                  "      Normal   +0.000000,+0.000000,+0.000000\n"
                                  "      TextureU +0.000000,+0.000000,+0.000000\n"
                                  "      TextureV +0.000000,+0.000000,+0.000000\n"
                                  "      Vertex   +1.000000,+2.000000,+3.000000\n"
                                  "   End Polygon\n"));
}

TEST(T3dWriterTest, EmptyListIsTwoLines) {
  T3dSink sink;
  WritePolyList(sink, PolygonList());
  EXPECT_EQ(sink.Text(), "Begin PolyList\r\nEnd PolyList\r\n");
}

// Coinciding corners give a normal of zero length, and dividing by that length would yield a NaN.
// The normal has to be written as zeros instead.
TEST(T3dWriterTest, DegenerateNormalsWriteAsNumbers) {
  // A lone floor, a one-sample strip, and walls whose top corner sits at the floor level.
  HeightGrid single(1, 1);
  HeightGrid strip(1, 3);
  HeightGrid sunk(3, 3);
  // -16 is the floor level, so the walls of this grid have no height.
  for (int32_t& sample : sunk.samples) sample = -16;
  for (const HeightGrid* grid : {&single, &strip, &sunk}) {
    T3dSink sink;
    WritePolyList(sink, ExportList(*grid));
    // None of the format's fixed words contains "nan" or "inf", so a search of the whole text
    // finds only bad numbers.
    EXPECT_EQ(sink.Text().find("nan"), std::string::npos) << sink.Text();
    EXPECT_EQ(sink.Text().find("inf"), std::string::npos);
  }
  // One sample has no cells and no walls, which leaves the floor alone, with its four corners on
  // one point.
  T3dSink sink;
  WritePolyList(sink, ExportList(single));
  EXPECT_EQ(sink.Text(), WithCrLf("Begin PolyList\n"
                                  "   Begin Polygon Item=Outer Link=1\n"
                                  "      Origin   +0.000000,+0.000000,+0.000000\n"
                                  "      Normal   +0.000000,+0.000000,+0.000000\n"
                                  "      TextureU +1.000000,+0.000000,+0.000000\n"
                                  "      TextureV +0.000000,+1.000000,+0.000000\n"
                                  "      Vertex   +0.000000,+0.000000,-16.000000\n"
                                  "      Vertex   +0.000000,+0.000000,-16.000000\n"
                                  "      Vertex   +0.000000,+0.000000,-16.000000\n"
                                  "      Vertex   +0.000000,+0.000000,-16.000000\n"
                                  "   End Polygon\n"
                                  "End PolyList\n"));
}

TEST_F(T3dFileTest, FlatTwoByTwoGridExactBytes) {
  const fs::path path = folder_ / "terrain.t3d";
  // WritePolyList returns an error message, or nullopt on success.
  EXPECT_EQ(WritePolyList(ExportList(FlatTwoByTwo()), path.string()), std::nullopt);
  const std::string text = ReadFile(path);
  EXPECT_EQ(text.size(), 2586u);
  size_t lines = 0;
  // Steps two characters past each match, so every CR LF counts once. The total of 62 is ten lines
  // for each of six polygons plus the first and last line.
  for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++lines;
  EXPECT_EQ(lines, 62u);
  EXPECT_EQ(text, WithCrLf(kFlatTwoByTwoExport));
  EXPECT_EQ(Listing(), "terrain.t3d ");
}

TEST_F(T3dFileTest, FileEqualsTheTextAcrossManyBlocks) {
  // About 5 MB: several of the file sink's blocks.
  HeightGrid grid(97, 97);
  grid.scale = 32.0f;
  // Gives repeatable, uneven heights from -500 to 499: column 1 of row 0 is 7919 % 1000 - 500 =
  // 419.
  for (int32_t r = 0; r < 97; ++r)
    for (int32_t c = 0; c < 97; ++c) grid.At(c, r) = (c * 7919 + r * 104729) % 1000 - 500;
  const PolygonList list = ExportList(grid);
  T3dSink memory;
  WritePolyList(memory, list);
  // Stops the test if the text ever becomes too short to span several blocks.
  ASSERT_GT(memory.Text().size(), size_t{3} << 20);
  const fs::path path = folder_ / "big.t3d";
  EXPECT_EQ(WritePolyList(list, path.string()), std::nullopt);
  // Compared inside EXPECT_TRUE so that a mismatch does not print megabytes of text.
  EXPECT_TRUE(ReadFile(path) == memory.Text());
}

TEST_F(T3dFileTest, ExportingAgainReplacesTheFile) {
  const fs::path path = folder_ / "terrain.t3d";
  // Longer than the export that follows, so any old bytes left behind its end would show in the
  // size.
  WriteFile(path, std::string(10000, 'x'));
  EXPECT_EQ(WritePolyList(ExportList(FlatTwoByTwo()), path.string()), std::nullopt);
  EXPECT_EQ(ReadFile(path).size(), 2586u);
  EXPECT_EQ(WritePolyList(PolygonList(), path.string()), std::nullopt);
  EXPECT_EQ(ReadFile(path), "Begin PolyList\r\nEnd PolyList\r\n");
  EXPECT_EQ(Listing(), "terrain.t3d ");
}

TEST_F(T3dFileTest, WritesThroughALink) {
  const fs::path real = folder_ / "real.t3d";
  const fs::path link = folder_ / "link.t3d";
  WriteFile(real, "old");
  fs::create_symlink(real, link);
  // The export must reach the link's target. Renaming a new file onto the link's own path would
  // replace the link and leave real.t3d with its old text.
  EXPECT_EQ(WritePolyList(PolygonList(), link.string()), std::nullopt);
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_EQ(ReadFile(real), "Begin PolyList\r\nEnd PolyList\r\n");
}

TEST_F(T3dFileTest, UnopenablePathsAreReported) {
  const fs::path missing = folder_ / "no-such-folder" / "terrain.t3d";
  EXPECT_EQ(WritePolyList(ExportList(FlatTwoByTwo()), missing.string()),
            "Couldn't open " + missing.string() + " for writing!");
  // A folder where the file should be stays a folder.
  const fs::path folder = folder_ / "taken.t3d";
  fs::create_directory(folder);
  EXPECT_EQ(WritePolyList(ExportList(FlatTwoByTwo()), folder.string()),
            "Couldn't open " + folder.string() + " for writing!");
  EXPECT_TRUE(fs::is_directory(folder));
  // Also shows that the missing parent folder was not created and that neither failure left a
  // temporary.
  EXPECT_EQ(Listing(), "taken.t3d ");
}

TEST_F(T3dFileTest, AWritableFileInAnUnwritableFolderIsWrittenInPlace) {
  // As opening it for writing would; a new file there is refused.
  const fs::path path = folder_ / "terrain.t3d";
  WriteFile(path, "old text");
  // Without write permission on the folder, entries can be listed and opened but not created,
  // renamed or removed. The existing file keeps its own permissions and can still be opened for
  // writing.
  fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
  // Root may create files here regardless, which would make the refusal below impossible to test,
  // so the probe finds out by trying.
  if (std::FILE* probe = std::fopen((folder_ / "probe").c_str(), "w")) {
    std::fclose(probe);
    GTEST_SKIP() << "folder permissions do not bind this user (root); tests/files drops to another user";
  }
  EXPECT_EQ(WritePolyList(ExportList(FlatTwoByTwo()), path.string()), std::nullopt);
  EXPECT_EQ(ReadFile(path).size(), 2586u);
  // A new file needs a new entry in the folder, so writing in place cannot help and the export
  // must report failure.
  const fs::path fresh = folder_ / "new.t3d";
  EXPECT_EQ(WritePolyList(ExportList(FlatTwoByTwo()), fresh.string()),
            "Couldn't open " + fresh.string() + " for writing!");
  EXPECT_EQ(Listing(), "terrain.t3d ");
}

TEST_F(T3dFileTest, FailedWriteKeepsTheOldFileAndLeavesNoTemporary) {
  const fs::path path = folder_ / "terrain.t3d";
  WriteFile(path, "old text");
  // Files of this process may grow to 1000 bytes only: the 2586-byte export fails on write.
  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  rlimit small = saved;
  // Only the soft limit is lowered. The hard limit stays, so the process can raise the soft one
  // again without privileges.
  small.rlim_cur = 1000;
  // Passing the size limit raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with an error instead. This has to be in place before the limit
  // drops.
  const auto previous = signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
  const std::optional<std::string> failure = WritePolyList(ExportList(FlatTwoByTwo()), path.string());
  // Restored before the checks, since the limit covers every file this process writes, and in
  // reverse order so that the signal is ignored for as long as the limit is low.
  setrlimit(RLIMIT_FSIZE, &saved);
  signal(SIGXFSZ, previous);
  // A failed write has its own message, distinct from the "Couldn't open" of a path that cannot be
  // opened.
  EXPECT_EQ(failure, "Couldn't write " + path.string() + "!");
  EXPECT_EQ(ReadFile(path), "old text");
  EXPECT_EQ(Listing(), "terrain.t3d ");
}

}  // namespace
