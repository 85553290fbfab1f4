// The OBJ and STL solids are closed: every edge twice, in opposite directions, normals outward,
// and the volume that the height field encloses above the floor.

#include "export/WatertightSolid.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "grid/HeightGrid.h"
#include "SolidMesh.h"

namespace {

using namespace solid_mesh;

struct GridCase {
  const char* name;
  int32_t width;
  int32_t height;
  float scale;
  std::vector<int32_t> samples;  // empty: made from a formula below
};

HeightGrid MakeGrid(const GridCase& c) {
  HeightGrid grid(c.width, c.height);
  grid.scale = c.scale;
  if (!c.samples.empty()) {
    grid.samples = c.samples;
  } else {
    for (int32_t r = 0; r < c.height; ++r) {
      for (int32_t col = 0; col < c.width; ++col) grid.At(col, r) = (col * 37 + r * r * 11) % 200 - 15;
    }
  }
  return grid;
}

std::string AllChunks(const HeightGrid& grid, bool obj, UpAxis up = UpAxis::kZ) {
  std::string text;
  const WatertightSolid solid(grid, kFloorLevel, "scarpwork-cli");
  const size_t count = obj ? solid.ObjChunkCount() : solid.StlChunkCount();
  for (size_t i = 0; i < count; ++i) {
    std::string chunk;
    if (obj) {
      solid.FormatObjChunk(up, i, chunk);
    } else {
      solid.FormatStlChunk(i, chunk);
    }
    text += chunk;
  }
  return text;
}

// The height field over the floor: each cell two triangles (A B C, A C D) of area s^2 / 2 whose
// prisms reach from the floor to the mean of their corners.
double FieldVolume(const HeightGrid& grid) {
  const double s = grid.scale;
  double volume = 0.0;
  for (int32_t r = 0; r + 1 < grid.height; ++r) {
    for (int32_t c = 0; c + 1 < grid.width; ++c) {
      const double a = grid.At(c, r) + 16.0, b = grid.At(c + 1, r) + 16.0;
      const double cc = grid.At(c + 1, r + 1) + 16.0, d = grid.At(c, r + 1) + 16.0;
      volume += s * s / 2.0 * ((a + b + cc) / 3.0 + (a + cc + d) / 3.0);
    }
  }
  return volume;
}

const GridCase kGrids[] = {
    {"flat 2x2", 2, 2, 32.0f, {0, 0, 0, 0}},
    {"slope 3x2", 3, 2, 32.0f, {0, 10, 0, 4, 14, 5}},
    {"just above the floor", 3, 3, 1.0f, {-15, -15, -15, -15, 900, -15, -15, -15, -15}},
    {"narrow 2x7, fractional spacing", 2, 7, 0.75f, {}},
    {"5x4", 5, 4, 16.0f, {}},
    {"300x300, several chunks", 300, 300, 8.0f, {}},
};

TEST(WatertightSolidTest, ObjIsClosedAndEnclosesTheField) {
  for (const GridCase& c : kGrids) {
    SCOPED_TRACE(c.name);
    const HeightGrid grid = MakeGrid(c);
    const Mesh mesh = ParseObj(AllChunks(grid, true));
    // The grid points, the floor ring under the edge points, and the floor's centre.
    EXPECT_EQ(mesh.vertices.size(), size_t(c.width) * c.height + 2 * (c.width - 1) + 2 * (c.height - 1) + 1);
    EXPECT_EQ(mesh.triangles.size(), WatertightSolid(grid, kFloorLevel, "scarpwork-cli").TriangleCount());
    EXPECT_EQ(OpenEdges(mesh), 0u);
    const double expected = FieldVolume(grid);
    EXPECT_NEAR(Volume(mesh), expected, 1e-9 * expected);
    // Outward: the top faces up, the floor down, every wall away from the centre.
    const Point centre = {(c.width - 1) * double(c.scale) / 2, (c.height - 1) * double(c.scale) / 2, 0};
    for (const auto& t : mesh.triangles) {
      const Point& a = mesh.vertices[t[0]];
      const Point n = Cross(Minus(mesh.vertices[t[1]], a), Minus(mesh.vertices[t[2]], a));
      const Point mid = {(a[0] + mesh.vertices[t[1]][0] + mesh.vertices[t[2]][0]) / 3,
                         (a[1] + mesh.vertices[t[1]][1] + mesh.vertices[t[2]][1]) / 3, 0};
      if (n[2] != 0.0) {
        const bool floor =
            a[2] == -16.0 && mesh.vertices[t[1]][2] == -16.0 && mesh.vertices[t[2]][2] == -16.0;
        EXPECT_EQ(n[2] < 0, floor);
      } else {
        EXPECT_GT(n[0] * (mid[0] - centre[0]) + n[1] * (mid[1] - centre[1]), 0.0);
      }
    }
  }
}

TEST(WatertightSolidTest, StlIsTheSameClosedSolid) {
  for (const GridCase& c : kGrids) {
    SCOPED_TRACE(c.name);
    const HeightGrid grid = MakeGrid(c);
    uint32_t count = 0;
    const Mesh mesh = ParseStl(AllChunks(grid, false), count);
    EXPECT_EQ(count, WatertightSolid(grid, kFloorLevel, "scarpwork-cli").TriangleCount());
    EXPECT_EQ(mesh.vertices.size(), size_t(c.width) * c.height + 2 * (c.width - 1) + 2 * (c.height - 1) + 1);
    EXPECT_EQ(OpenEdges(mesh), 0u);
    const double expected = FieldVolume(grid);
    EXPECT_NEAR(Volume(mesh), expected, 1e-5 * expected);  // float corners
    // The stored normals are unit vectors along each triangle's own winding.
    for (size_t i = 0; i < mesh.triangles.size(); ++i) {
      const auto& t = mesh.triangles[i];
      const Point& a = mesh.vertices[t[0]];
      const Point n = Cross(Minus(mesh.vertices[t[1]], a), Minus(mesh.vertices[t[2]], a));
      const Point& stored = mesh.storedNormals[i];
      EXPECT_NEAR(stored[0] * stored[0] + stored[1] * stored[1] + stored[2] * stored[2], 1.0, 1e-5);
      EXPECT_GT(stored[0] * n[0] + stored[1] * n[1] + stored[2] * n[2], 0.0);
    }
  }
}

// Seen from above by a right-handed viewer (x to the right, y up the screen, z towards the eye),
// the picture's top row is at the top: grid point (c, r) of a grid H rows high at (c s, (H-1-r) s).
TEST(WatertightSolidTest, TheNorthWestCornerIsWhereARightHandedViewerShowsIt) {
  HeightGrid grid(3, 2);
  grid.scale = 2.0f;
  grid.samples = {1, 2, 3, 4, 5, 6};  // row 0, the north edge, then row 1
  const Mesh zUp = ParseObj(AllChunks(grid, true, UpAxis::kZ));
  const Mesh yUp = ParseObj(AllChunks(grid, true, UpAxis::kY));
  ASSERT_EQ(zUp.vertices.size(), 6u + 4 + 2 + 1);
  ASSERT_EQ(yUp.vertices.size(), zUp.vertices.size());
  EXPECT_EQ(zUp.vertices[0], (Point{0, 2, 1}));  // north-west: left, far, height 1
  EXPECT_EQ(zUp.vertices[2], (Point{4, 2, 3}));  // north-east
  EXPECT_EQ(zUp.vertices[3], (Point{0, 0, 4}));  // south-west
  // Y up (Blender's importer makes -z its forward axis, so north stays far): north at z = 0.
  EXPECT_EQ(yUp.vertices[0], (Point{0, 1, 0}));
  EXPECT_EQ(yUp.vertices[5], (Point{4, 6, 2}));
  // The Y-up solid is the Z-up one turned a quarter about x, same faces: x, z, 2 - y.
  for (size_t i = 0; i < zUp.vertices.size(); ++i) {
    const Point& p = zUp.vertices[i];
    EXPECT_EQ(yUp.vertices[i], (Point{p[0], p[2], 2 - p[1]})) << i;
  }
  EXPECT_EQ(yUp.triangles, zUp.triangles);
  const std::string yText = AllChunks(grid, true, UpAxis::kY);
  EXPECT_EQ(yText.substr(0, yText.find('\n')),
            "# closed solid of a 3x2 sample grid from scarpwork-cli: x east, y up, z south; floor at y = -16");

  // The STL the same way (Z up), its top surface facing up.
  uint32_t count = 0;
  const Mesh stl = ParseStl(AllChunks(grid, false), count);
  EXPECT_EQ(stl.vertices[0], (Point{0, 2, 1}));  // the first cell's first corner
  for (size_t i = 0; i < 4; ++i) EXPECT_GT(stl.storedNormals[i][2], 0.0) << "top triangle " << i;
}

// Heights past 2^24 round in a float: here the two columns' 2^24 + 1 and 2^24 both become 2^24,
// so the written top is flat and its normal straight up, though the exact one leans almost level.
TEST(WatertightSolidTest, StlNormalsComeFromTheFloatCornersWritten) {
  HeightGrid grid(2, 2);
  grid.scale = 0.001f;
  grid.samples = {16777217, 16777216, 16777217, 16777216};
  uint32_t count = 0;
  const Mesh mesh = ParseStl(AllChunks(grid, false), count);
  ASSERT_GE(mesh.storedNormals.size(), 2u);
  EXPECT_EQ(mesh.storedNormals[0], (Point{0, 0, 1}));
  EXPECT_EQ(mesh.storedNormals[1], (Point{0, 0, 1}));
}

TEST(WatertightSolidTest, AnStlPastTheFloatRangeIsRefused) {
  HeightGrid fits(2, 2);
  fits.scale = 3.4e38f;  // one cell of 3.4e38: the largest float is 3.4028e38
  EXPECT_FALSE(StlRangeRefusal(fits));
  HeightGrid wide(3, 2);
  wide.scale = 3.4e38f;
  EXPECT_EQ(*StlRangeRefusal(wide),
            "the solid's extent of 6.8e+38 x 3.4e+38 passes the largest float in an STL file "
            "(3.402823e+38); export it as OBJ or with a smaller scale");
  HeightGrid tall(2, 3);
  tall.scale = 3.4e38f;
  EXPECT_TRUE(StlRangeRefusal(tall));
}

TEST(WatertightSolidTest, GridsWithoutASolidAndFloorCrossings) {
  EXPECT_EQ(*SolidRefusal(HeightGrid(1, 5)),
            "a grid of 1x5 samples has no solid: it takes at least 2x2 samples");
  EXPECT_TRUE(SolidRefusal(HeightGrid(5, 1)));
  EXPECT_FALSE(SolidRefusal(HeightGrid(2, 2)));
  const std::pair<float, const char*> scales[] = {
      {0.0f, "a grid whose scale is not above 0 has no solid"},
      {-1.0f, "a grid whose scale is not above 0 has no solid"},
      {std::numeric_limits<float>::infinity(), "a grid whose scale is not finite has no solid"},
      {std::numeric_limits<float>::quiet_NaN(), "a grid whose scale is not finite has no solid"},
  };
  for (const auto& [scale, refusal] : scales) {
    HeightGrid flat(2, 2);
    flat.scale = scale;
    EXPECT_EQ(SolidRefusal(flat), refusal) << scale;
  }

  HeightGrid grid(3, 2);
  grid.samples = {0, -16, 5, -40, -15, -17};
  const FloorCrossing crossing = SamplesAtOrBelowFloor(grid, kFloorLevel);
  EXPECT_EQ(crossing.count, 3u);  // -16 itself counts: its wall has no height
  EXPECT_EQ(crossing.lowest, -40);
  EXPECT_EQ(SamplesAtOrBelowFloor(HeightGrid(2, 2), kFloorLevel).count, 0u);
}

// Every thread keeps two chunk buffers, so the chunk's size is what memory grows by per thread:
// on the widest grid a chunk of the surface stays small (it was 6.5 MB of STL, 2 GB at 256 threads).
// The last chunk, the walls and the floor, is one whatever the thread count.
TEST(WatertightSolidTest, ChunksOfTheWidestGridStaySmall) {
  HeightGrid grid(8193, 12);
  for (size_t i = 0; i < grid.samples.size(); ++i) grid.samples[i] = static_cast<int32_t>(i % 997) - 400;
  constexpr size_t kMostBytes = 2 * 1024 * 1024;
  std::string out;
  const WatertightSolid solid(grid, kFloorLevel, "scarpwork-cli");
  const size_t objChunks = solid.ObjChunkCount();
  for (size_t chunk = 0; chunk + 1 < objChunks; ++chunk) {
    out.clear();
    solid.FormatObjChunk(UpAxis::kY, chunk, out);
    EXPECT_LE(out.size(), kMostBytes) << "OBJ chunk " << chunk << " of " << objChunks;
  }
  const size_t stlChunks = solid.StlChunkCount();
  for (size_t chunk = 0; chunk + 1 < stlChunks; ++chunk) {
    out.clear();
    solid.FormatStlChunk(chunk, out);
    EXPECT_LE(out.size(), kMostBytes) << "STL chunk " << chunk << " of " << stlChunks;
  }
}

}  // namespace
