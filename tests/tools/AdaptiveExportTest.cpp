// scarpwork-cli export and info with --max-error and --max-polygons: the adaptive solid through every
// solid format, the same bytes at any thread count, info counting what export writes, and the
// refusals.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/tools/CliFixture.h"

namespace {

class AdaptiveExportTest : public CliTest {
 protected:
  // Rolling hills over 300 x 280 samples (more than one tile each way), with a little noise.
  std::string Hills() {
    std::vector<int32_t> samples;
    for (int32_t r = 0; r < 280; ++r) {
      for (int32_t c = 0; c < 300; ++c)
        samples.push_back(200 + ((c * c / 7 + r * 13) % 400) / 4 +
                          static_cast<int32_t>((c * 7919u + r * 104729u) % 3));
    }
    return WriteGrid("hills.scg", 300, 280, 32.0f, samples);
  }
};

size_t Count(const std::string& text, const std::string& word) {
  size_t count = 0;
  for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) ++count;
  return count;
}

// The value of an info line "NAME VALUE".
std::string InfoValue(const std::string& info, const std::string& name) {
  const size_t at = info.find(name + " ");
  if (at == std::string::npos) return "";
  const size_t from = at + name.size() + 1;
  return info.substr(from, info.find('\n', from) - from);
}

TEST_F(AdaptiveExportTest, EveryFormatTheSameBytesOnAnyThreadsAndInfoAgrees) {
  const std::string grid = Hills();
  const Outcome info = Run({"info", grid, "--max-error", "2.5"});
  ASSERT_EQ(info.status, 0) << info.err;
  const Outcome full = Run({"info", grid});
  ASSERT_EQ(full.status, 0) << full.err;
  EXPECT_LT(std::stoll(InfoValue(info.out, "polygons")), std::stoll(InfoValue(full.out, "polygons")) / 4);
  EXPECT_LE(std::stod(InfoValue(info.out, "largest error")), 2.5);

  const std::vector<std::vector<std::string>> exports = {{"--format", "t3d"},
                                                         {"--brush", "Hill"},
                                                         {"--format", "obj"},
                                                         {"--format", "obj", "--up", "z"},
                                                         {"--format", "stl"}};
  for (const auto& format : exports) {
    SCOPED_TRACE(format[1]);
    std::vector<std::string> one = {"export", grid, "-", "--max-error", "2.5", "--threads", "1"};
    one.insert(one.end(), format.begin(), format.end());
    std::vector<std::string> many = one;
    many[6] = "8";
    const Outcome a = Run(one);
    const Outcome b = Run(many);
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, b.out);
    if (format[0] == "--brush") {
      EXPECT_TRUE(a.out.starts_with("Begin Map\r\n"));
      EXPECT_EQ(Count(a.out, "Begin Polygon"), std::stoull(InfoValue(info.out, "polygons")));
    } else if (format[1] == "t3d") {
      // What info says the export has: polygons and bytes.
      EXPECT_EQ(Count(a.out, "Begin Polygon"), std::stoull(InfoValue(info.out, "polygons")));
      EXPECT_EQ(std::to_string(a.out.size()), InfoValue(info.out, "t3d bytes"));
    } else if (format[1] == "obj") {
      // The top's triangles, then three a wall (two up the wall, one in the floor); the T3D has one
      // polygon a wall and the floor besides.
      const size_t triangles = std::stoull(InfoValue(info.out, "surface triangles"));
      const size_t walls = std::stoull(InfoValue(info.out, "polygons")) - 1 - triangles;
      EXPECT_EQ(Count(a.out, "\nf "), triangles + 3 * walls);
    }
  }
}

TEST_F(AdaptiveExportTest, TheBudgetBounds) {
  const std::string grid = Hills();
  for (const std::string budget : {"1", "40", "2000"}) {
    SCOPED_TRACE(budget);
    const Outcome info = Run({"info", grid, "--max-polygons", budget, "--max-error", "0"});
    ASSERT_EQ(info.status, 0) << info.err;
    // The rectangle's two triangles at least.
    EXPECT_LE(std::stoll(InfoValue(info.out, "surface triangles")), std::max(2LL, std::stoll(budget)));
  }
  // A loose error beside a large budget: the error stops first.
  const Outcome both = Run({"info", grid, "--max-polygons", "1000000", "--max-error", "40"});
  const Outcome alone = Run({"info", grid, "--max-error", "40"});
  EXPECT_EQ(both.out, alone.out);
}

// Two grids that share an edge column, as neighbouring tiles of one raster do, but not their width:
// exported with the same error (and a budget that it leaves unused but that would cut larger
// tiles), their solids have the same top points on that edge.
TEST_F(AdaptiveExportTest, GridsSharingAnEdgeMeetVertexForVertex) {
  const auto ground = [](int32_t c, int32_t r) {
    return 300 + static_cast<int32_t>(120.0 * std::sin(c * 0.05) * std::cos(r * 0.04)) +
           static_cast<int32_t>((c * 7919u + r * 104729u) % 9);
  };
  const int32_t rows = 280, westWidth = 300, eastWidth = 150;
  std::vector<int32_t> west, east;
  for (int32_t r = 0; r < rows; ++r) {
    for (int32_t c = 0; c < westWidth; ++c) west.push_back(ground(c, r));
    for (int32_t c = 0; c < eastWidth; ++c) east.push_back(ground(westWidth - 1 + c, r));
  }
  const std::string westGrid = WriteGrid("west.scg", westWidth, rows, 32.0f, west);
  const std::string eastGrid = WriteGrid("east.scg", eastWidth, rows, 32.0f, east);
  // The top points (y, z) of an OBJ (z up) at x.
  const auto edgePoints = [](const std::string& obj, double x) {
    std::set<std::pair<double, double>> points;
    std::istringstream in(obj);
    std::string line;
    while (std::getline(in, line)) {
      double vx, vy, vz;
      if (std::sscanf(line.c_str(), "v %lf %lf %lf", &vx, &vy, &vz) == 3 && vx == x && vz > -16.0)
        points.emplace(vy, vz);
    }
    return points;
  };
  for (const std::vector<std::string>& bounds :
       {std::vector<std::string>{"--max-error", "6"}, {"--max-error", "12", "--max-polygons", "1000"}}) {
    SCOPED_TRACE(bounds.back());
    std::vector<std::string> a = {"export", westGrid, "-", "--format", "obj", "--up", "z"};
    a.insert(a.end(), bounds.begin(), bounds.end());
    std::vector<std::string> b = a;
    b[1] = eastGrid;
    const Outcome westObj = Run(a);
    const Outcome eastObj = Run(b);
    ASSERT_EQ(westObj.status, 0) << westObj.err;
    ASSERT_EQ(eastObj.status, 0) << eastObj.err;
    const auto shared = edgePoints(westObj.out, (westWidth - 1) * 32.0);
    EXPECT_GT(shared.size(), 8u) << "the edge is cut between its corners";
    EXPECT_EQ(shared, edgePoints(eastObj.out, 0.0));
  }
}

TEST_F(AdaptiveExportTest, BadBoundsAreUsageErrors) {
  const std::string grid = WriteGrid("cell.scg", 2, 2, 32.0f, {0, 0, 0, 0});
  const std::string out = PathOf("out.t3d");
  const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
      {{"export", grid, out, "--max-error", "-1"}, "--max-error takes a height of 0 or more: -1"},
      {{"export", grid, out, "--max-error", "nan"}, "--max-error takes a height of 0 or more: nan"},
      {{"export", grid, out, "--max-error", "inf"}, "--max-error takes a height of 0 or more: inf"},
      {{"export", grid, out, "--max-error", "two"}, "--max-error takes a height of 0 or more: two"},
      {{"export", grid, out, "--max-error="}, "--max-error takes a height of 0 or more: "},
      {{"export", grid, out, "--max-polygons", "0"}, "--max-polygons takes a whole number of 1 or more: 0"},
      {{"export", grid, out, "--max-polygons", "-3"}, "--max-polygons takes a whole number of 1 or more: -3"},
      {{"export", grid, out, "--max-polygons", "2.5"},
       "--max-polygons takes a whole number of 1 or more: 2.5"},
      {{"info", grid, "--max-error", "-0.5"}, "--max-error takes a height of 0 or more: -0.5"},
      {{"export", grid, PathOf("out.png"), "--max-error", "1"},
       "--max-error and --max-polygons apply to t3d, obj and stl exports"},
  };
  for (const auto& [arguments, reason] : cases) {
    SCOPED_TRACE(reason);
    const Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.status, 2);
    const std::string& command = arguments[0];
    EXPECT_EQ(outcome.err,
              "scarpwork-cli: " + command + ": " + reason + "\nsee 'scarpwork-cli " + command + " --help'\n");
    EXPECT_FALSE(fs::exists(out));
  }
}

}  // namespace
