// Building into a chain that is used again and again, and the quad test where rounding decides it.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>

#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"

namespace {

std::string Corners(const Polygon& polygon) {
  std::string text;
  char corner[160];
  for (const Vector3& v : polygon.Vertices()) {
    std::snprintf(corner, sizeof corner, "(%+f,%+f,%+f)", v.x, v.y, v.z);
    text += corner;
  }
  return text;
}

TEST(MeshBuilderIntoTest, ReplacesWhatTheChainHeldAndKeepsItsStorage) {
  // A 3 x 2 grid with walls gives ten polygons; a flat 2 x 2 grid without walls then gives one.
  HeightGrid big(3, 2);
  big.scale = 32.0f;
  big.samples = {0, 10, 0, 4, 14, 5};
  PolygonChain chain;
  BuildMeshInto(big, true, chain);
  ASSERT_EQ(chain.size(), 10u);
  const size_t capacity = chain.capacity();

  HeightGrid small(2, 2);
  small.scale = 32.0f;
  BuildMeshInto(small, false, chain);
  ASSERT_EQ(chain.size(), 1u);
  EXPECT_EQ(Corners(chain[0]),
            "(+0.000000,+0.000000,+0.000000)(+32.000000,+0.000000,+0.000000)"
            "(+32.000000,+32.000000,+0.000000)(+0.000000,+32.000000,+0.000000)");
  EXPECT_EQ(chain[0].normal.z, 1.0);
  EXPECT_EQ(chain.capacity(), capacity);

  // A grid one sample wide has no top surface: the chain ends up empty.
  BuildMeshInto(HeightGrid(1, 5), false, chain);
  EXPECT_TRUE(chain.empty());
}

TEST(MeshBuilderIntoTest, QuadTestFollowsTheRoundedRawNormals) {
  // Every cell is flat in whole numbers (zA + zC == zB + zD: both rows differ by the same step),
  // but the step is near 2^30 and the spacing 0.3f, so the products of the raw normals need more
  // than a double's 53 bits: in some cells they round apart and the cell becomes two triangles.
  constexpr int32_t kColumns = 33;
  constexpr int32_t kRowStep = 1100000009;
  HeightGrid grid(kColumns, 2);
  grid.scale = 0.3f;
  std::mt19937 random(2024);
  std::uniform_int_distribution<int32_t> height(-500000000, 500000000);
  for (int32_t c = 0; c < kColumns; ++c) {
    grid.At(c, 0) = height(random);
    grid.At(c, 1) = grid.At(c, 0) + kRowStep;
  }
  PolygonChain chain;
  BuildMeshInto(grid, false, chain);

  size_t next = 0;
  int quads = 0;
  int split = 0;
  for (int32_t r = 0; r < 1; ++r) {
    for (int32_t c = 0; c < kColumns - 1; ++c) {
      SCOPED_TRACE("cell " + std::to_string(c) + ", " + std::to_string(r));
      const Vector3 a = GridPoint(grid, c, r);
      const Vector3 b = GridPoint(grid, c + 1, r);
      const Vector3 cc = GridPoint(grid, c + 1, r + 1);
      const Vector3 d = GridPoint(grid, c, r + 1);
      const bool quad = b.Subtract(a).Cross(cc.Subtract(a)).Equals(cc.Subtract(a).Cross(d.Subtract(a)));
      ASSERT_LT(next, chain.size());
      if (quad) {
        ++quads;
        EXPECT_EQ(chain[next].vertexCount, 4);
        next += 1;
      } else {
        ++split;
        ASSERT_LT(next + 1, chain.size());
        EXPECT_EQ(chain[next].vertexCount, 3);
        EXPECT_EQ(chain[next + 1].vertexCount, 3);
        next += 2;
      }
    }
  }
  EXPECT_EQ(next, chain.size());
  EXPECT_GT(quads, 0);
  EXPECT_GT(split, 0) << "no cell was decided by rounding; the case shows nothing";
}

}  // namespace
