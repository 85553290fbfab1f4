// scarpwork-cli export --base: the floor of every solid a chosen depth below the lowest sample.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/export/SolidMesh.h"
#include "tests/tools/CliFixture.h"

namespace {

// A 4 x 3 grid that runs well below the editor's floor (-16): its walls fold there without --base.
const std::vector<int32_t> kLowSamples = {0, -40, 5, -17, 30, -16, 12, -25, 8, 2, -3, 100};
constexpr int32_t kLowest = -40;

// The heights of every "Vertex" line of a T3D polygon list, and the number of its polygons.
std::vector<double> T3dHeights(const std::string& text, size_t& polygons) {
  std::vector<double> heights;
  polygons = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t first = line.find_first_not_of(' ');
    if (first == std::string::npos) continue;
    if (line.compare(first, 15, "Begin Polygon I") == 0) ++polygons;
    if (line.compare(first, 7, "Vertex ") != 0) continue;
    double x, y, z;
    EXPECT_EQ(std::sscanf(line.c_str() + first + 7, " %lf,%lf,%lf", &x, &y, &z), 3) << line;
    heights.push_back(z);
  }
  return heights;
}

using BaseExportTest = CliTest;

TEST_F(BaseExportTest, TheFloorLiesTheBaseBelowTheLowestSampleInEveryFormat) {
  const std::string grid = WriteGrid("low.scg", 4, 3, 32.0f, kLowSamples);
  const std::set<double> samples(kLowSamples.begin(), kLowSamples.end());
  struct Case {
    std::vector<std::string> options;  // after IN OUT
    const char* name;
    double base;
  };
  const Case cases[] = {
      {{"--base", "10"}, "full.t3d", 10.0},
      {{"--base=2.5", "--brush"}, "brush.t3d", 2.5},
      {{"--base", "10", "--max-error", "0"}, "adaptive.t3d", 10.0},
      {{"--base", "10", "--max-error", "20", "--brush", "Low"}, "lean.t3d", 10.0},
      {{"--base", "10"}, "full.obj", 10.0},
      {{"--base", "0.5", "--up", "z", "--max-error", "0"}, "adaptive.obj", 0.5},
      {{"--base", "10"}, "full.stl", 10.0},
      {{"--base", "7", "--max-polygons", "4"}, "adaptive.stl", 7.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double floor = kLowest - c.base;
    const std::string out = PathOf(c.name);
    std::vector<std::string> arguments = {"export", grid, out};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    const Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.status, 0) << outcome.err;
    EXPECT_EQ(outcome.err, "") << "no sample lies at or below the floor";
    const std::string bytes = ReadFile(out);
    const std::string format = out.substr(out.size() - 3);

    if (format == "t3d") {
      size_t polygons = 0;
      const std::vector<double> heights = T3dHeights(bytes, polygons);
      ASSERT_FALSE(heights.empty());
      // Every corner is a sample's height or the floor, which is the lowest of them.
      EXPECT_EQ(*std::min_element(heights.begin(), heights.end()), floor);
      for (double z : heights) EXPECT_TRUE(z == floor || samples.count(z) == 1) << z;
      // The floor polygon comes first: four corners at the floor.
      EXPECT_EQ(std::vector<double>(heights.begin(), heights.begin() + 4), std::vector<double>(4, floor));
      // info with the same options counts what the export wrote (the brush's actor text aside).
      if (std::find(c.options.begin(), c.options.end(), "--brush") != c.options.end()) {
        EXPECT_EQ(bytes.rfind("Begin Map", 0), 0u);
        continue;
      }
      std::vector<std::string> info = {"info", grid};
      info.insert(info.end(), c.options.begin(), c.options.end());
      const Outcome counted = Run(info);
      ASSERT_EQ(counted.status, 0) << counted.err;
      EXPECT_NE(counted.out.find("\npolygons " + std::to_string(polygons) + "\n"), std::string::npos)
          << counted.out;
      EXPECT_NE(counted.out.find("\nt3d bytes " + std::to_string(bytes.size()) + "\n"), std::string::npos)
          << counted.out;
      EXPECT_NE(counted.out.find("\nat or below floor 0\n"), std::string::npos) << counted.out;
      continue;
    }

    const solid_mesh::Mesh mesh = format == "obj" ? solid_mesh::ParseObj(bytes) : solid_mesh::ParseStl(bytes);
    ASSERT_FALSE(mesh.triangles.empty());
    EXPECT_EQ(solid_mesh::OpenEdges(mesh), 0u);
    // Heights along z, except in a Y-up OBJ.
    const size_t up = format == "obj" && bytes.find("y up") != std::string::npos ? 1 : 2;
    double lowest = mesh.vertices[0][up];
    for (const auto& v : mesh.vertices) lowest = std::min(lowest, v[up]);
    EXPECT_EQ(lowest, floor);
    for (const auto& v : mesh.vertices) EXPECT_TRUE(v[up] == floor || samples.count(v[up]) == 1) << v[up];
    // No wall folds: every triangle has an area, and the solid encloses a positive volume.
    for (const auto& t : mesh.triangles) {
      const solid_mesh::Point n =
          solid_mesh::Cross(solid_mesh::Minus(mesh.vertices[t[1]], mesh.vertices[t[0]]),
                            solid_mesh::Minus(mesh.vertices[t[2]], mesh.vertices[t[0]]));
      EXPECT_GT(solid_mesh::Dot(n, n), 0.0);
    }
    const double volume = solid_mesh::Volume(mesh);
    if (c.options.size() == 2) {
      // The full grid: each cell's triangles A B C and A C D stand as prisms on the floor. (A Y-up
      // OBJ mirrors the frame: its volume's sign flips with it.)
      double expected = 0.0;
      const auto z = [](int c, int r) {
        return static_cast<double>(kLowSamples[static_cast<size_t>(r * 4 + c)]);
      };
      for (int r = 0; r < 2; ++r) {
        for (int col = 0; col < 3; ++col) {
          const double a = z(col, r), b = z(col + 1, r), cc = z(col + 1, r + 1), d = z(col, r + 1);
          expected += 512.0 * ((a + b + cc) / 3.0 - floor) + 512.0 * ((a + cc + d) / 3.0 - floor);
        }
      }
      EXPECT_NEAR(std::abs(volume), expected, 1e-6 * expected);
    }
    EXPECT_GT(std::abs(volume), 0.0);
    if (format == "obj") {
      char line[64];
      std::snprintf(line, sizeof line, "floor at %c = %g\n", up == 1 ? 'y' : 'z', floor);
      EXPECT_NE(bytes.substr(0, bytes.find('\n') + 1).find(line), std::string::npos) << bytes.substr(0, 120);
    }
  }
}

TEST_F(BaseExportTest, TheFloorWarningFollowsTheFloorInUse) {
  const std::string grid = WriteGrid("low.scg", 4, 3, 32.0f, kLowSamples);
  // Without --base the editor's floor: four samples lie at or below -16.
  Outcome outcome = Run({"export", grid, PathOf("plain.stl")});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "scarpwork-cli: warning: 4 samples lie at or below the floor level -16 (the lowest is -40): the "
            "walls fold there and the solid crosses itself\n");
  // --base 0 puts the floor at the lowest sample itself: its walls there have no height.
  outcome = Run({"export", grid, PathOf("flush.obj"), "--base", "0"});
  ASSERT_EQ(outcome.status, 0);
  EXPECT_EQ(outcome.err,
            "scarpwork-cli: warning: 1 sample lies at or below the floor level -40 (the lowest is -40): the "
            "walls fold there and the solid crosses itself\n");
  outcome = Run({"info", grid, "--base", "0"});
  ASSERT_EQ(outcome.status, 0) << outcome.err;
  EXPECT_NE(outcome.out.find("\nat or below floor 1\n"), std::string::npos) << outcome.out;
  outcome = Run({"info", grid});
  EXPECT_NE(outcome.out.find("\nat or below floor 4\n"), std::string::npos) << outcome.out;
}

TEST_F(BaseExportTest, RefusedBases) {
  const std::string grid = WriteGrid("flat.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::string out = PathOf("out.t3d");
  struct Case {
    std::vector<std::string> arguments;
    std::string err;  // the first line
  };
  const Case cases[] = {
      {{"export", grid, out, "--base", "-1"},
       "scarpwork-cli: export: --base takes a depth from 0 to 2147483647: -1\n"},
      {{"export", grid, out, "--base", "nan"},
       "scarpwork-cli: export: --base takes a depth from 0 to 2147483647: nan\n"},
      {{"export", grid, out, "--base", "inf"},
       "scarpwork-cli: export: --base takes a depth from 0 to 2147483647: inf\n"},
      {{"export", grid, out, "--base", "2147483648"},
       "scarpwork-cli: export: --base takes a depth from 0 to 2147483647: 2147483648\n"},
      {{"export", grid, out, "--base", "10m"},
       "scarpwork-cli: export: --base takes a depth from 0 to 2147483647: 10m\n"},
      {{"export", grid, PathOf("out.png"), "--base", "10"},
       "scarpwork-cli: export: --base applies to t3d, obj and stl exports\n"},
      {{"info", grid, "--base", "-0.5"},
       "scarpwork-cli: info: --base takes a depth from 0 to 2147483647: -0.5\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments[0] + " " + c.arguments.back());
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, 2);
    EXPECT_EQ(outcome.out, "");
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n') + 1), c.err);
    EXPECT_FALSE(fs::exists(out));
    EXPECT_FALSE(fs::exists(PathOf("out.png")));
  }
  // The largest base: the floor stays a plain number in every format.
  ASSERT_EQ(Run({"export", grid, out, "--base", "2147483647"}).status, 0);
  EXPECT_NE(ReadFile(out).find(",-2147483647.000000\r\n"), std::string::npos);
}

}  // namespace
