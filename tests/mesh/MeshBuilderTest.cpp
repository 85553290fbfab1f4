// The grid as polygons: cells as quads or triangle pairs, walls down to the floor level, the floor.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"

namespace {

// Heights given row by row, top row first in the list = row 0.
HeightGrid MakeGrid(int32_t width, int32_t height, float scale, std::vector<int32_t> heights = {}) {
  // The grid's samples start at zero, which the flat cases rely on when they pass no heights.
  HeightGrid grid(width, height);
  grid.scale = scale;
  // A list given here replaces the samples as a whole and its length is not checked, so it needs
  // width * height entries, row by row. For a 2 x 2 cell the order is (0, 0), (1, 0), (0, 1), (1,
  // 1).
  if (!heights.empty()) grid.samples = heights;
  return grid;
}

// "%+f" of each component, so the sign of a zero shows.
std::string Text(const Vector3& v) {
  char text[160];
  // snprintf cuts the text at 159 characters instead of writing past the buffer. Six decimals also
  // absorb tiny rounding differences in the normals, so the expected strings need no tolerance.
  std::snprintf(text, sizeof text, "%+f,%+f,%+f", v.x, v.y, v.z);
  return text;
}

// Joins the corners in stored order, so a comparison fixes the starting corner and the winding as
// well as the positions. Both matter, because the normal is derived from that order.
std::string Corners(const Polygon& polygon) {
  std::string text;
  for (const Vector3& corner : polygon.Vertices()) {
    text += '(';
    text += Text(corner);
    text += ')';
  }
  return text;
}

// Both strings must be written exactly as Corners() and Text() print them, signs of zeros
// included.
struct Expected {
  std::string corners;
  std::string normal;
};

// Compares by position, so the build order is part of what is tested, and checks the fields
// expected to be alike on every polygon, whether top, wall or floor.
void ExpectPolygons(const PolygonChain& chain, const std::vector<Expected>& expected) {
  // Has to come before the loop, which indexes both lists by the same i. A failed ASSERT leaves
  // only this helper; the calling test carries on.
  ASSERT_EQ(chain.size(), expected.size());
  for (size_t i = 0; i < chain.size(); ++i) {
    // Counts from one in failure messages: "polygon 4" is chain[3].
    SCOPED_TRACE("polygon " + std::to_string(i + 1));
    const Polygon& polygon = chain[i];
    EXPECT_EQ(Corners(polygon), expected[i].corners);
    EXPECT_EQ(Text(polygon.normal), expected[i].normal);
    EXPECT_STREQ(polygon.item, "Outer");
    EXPECT_EQ(polygon.flags, 0);
    // The origin and texture axes are expected to be the same whichever way the polygon faces;
    // walls get the x and y axes too.
    EXPECT_EQ(Text(polygon.origin), "+0.000000,+0.000000,+0.000000");
    EXPECT_EQ(Text(polygon.textureU), "+1.000000,+0.000000,+0.000000");
    EXPECT_EQ(Text(polygon.textureV), "+0.000000,+1.000000,+0.000000");
  }
}

// The corners run counter-clockwise seen from above. From the first corner, (32, 0, 0) x (32, 32,
// 0) = (0, 0, 1024), which scales to a normal of +1 in z.
TEST(MeshBuilderTest, FlatCellIsOneQuadFacingUp) {
  const HeightGrid grid = MakeGrid(2, 2, 32.0f);
  ExpectPolygons(BuildMesh(grid, false),
                 {{"(+0.000000,+0.000000,+0.000000)(+32.000000,+0.000000,+0.000000)"
                   "(+32.000000,+32.000000,+0.000000)(+0.000000,+32.000000,+0.000000)",
                   "+0.000000,+0.000000,+1.000000"}});
}

// Walls reach down to z = -16. The front wall goes down first and then along x: (0, 0, -16) x (32,
// 0, -16) = (0, -512, 0), so it faces -y. The floor runs its corners the other way round from the
// top, which turns its normal down.
TEST(MeshBuilderTest, FlatCellWithWallsIsAClosedBox) {
  const HeightGrid grid = MakeGrid(2, 2, 32.0f);
  // Top, front, back, left, right, floor; each normal points out of the box. The left wall's
  // normal carries a negative zero from its cross product.
  ExpectPolygons(BuildMesh(grid, true),
                 {
                     {"(+0.000000,+0.000000,+0.000000)(+32.000000,+0.000000,+0.000000)"
                      "(+32.000000,+32.000000,+0.000000)(+0.000000,+32.000000,+0.000000)",
                      "+0.000000,+0.000000,+1.000000"},
                     {"(+0.000000,+0.000000,+0.000000)(+0.000000,+0.000000,-16.000000)"
                      "(+32.000000,+0.000000,-16.000000)(+32.000000,+0.000000,+0.000000)",
                      "+0.000000,-1.000000,+0.000000"},
                     {"(+32.000000,+32.000000,+0.000000)(+32.000000,+32.000000,-16.000000)"
                      "(+0.000000,+32.000000,-16.000000)(+0.000000,+32.000000,+0.000000)",
                      "+0.000000,+1.000000,+0.000000"},
                     {"(+0.000000,+32.000000,+0.000000)(+0.000000,+32.000000,-16.000000)"
                      "(+0.000000,+0.000000,-16.000000)(+0.000000,+0.000000,+0.000000)",
                      "-1.000000,+0.000000,-0.000000"},
                     {"(+32.000000,+0.000000,+0.000000)(+32.000000,+0.000000,-16.000000)"
                      "(+32.000000,+32.000000,-16.000000)(+32.000000,+32.000000,+0.000000)",
                      "+1.000000,+0.000000,+0.000000"},
                     {"(+0.000000,+0.000000,-16.000000)(+0.000000,+32.000000,-16.000000)"
                      "(+32.000000,+32.000000,-16.000000)(+32.000000,+0.000000,-16.000000)",
                      "+0.000000,+0.000000,-1.000000"},
                 });
}

TEST(MeshBuilderTest, TiltedPlaneIsAQuadAndABentCellTwoTriangles) {
  // zA + zC == zB + zD: one plane.
  const PolygonChain quad = BuildMesh(MakeGrid(2, 2, 32.0f, {0, 10, 10, 20}), false);
  // Stops the test before quad[0] is read from a chain that might be empty.
  ASSERT_EQ(quad.size(), 1u);
  EXPECT_EQ(quad[0].vertexCount, 4);

  // Here zA + zC = 0 + 11 but zB + zD = 10 + 10, so the corners are not in one plane. The cell is
  // cut along the diagonal from A to C, and both triangles start at A.
  const PolygonChain bent = BuildMesh(MakeGrid(2, 2, 32.0f, {0, 10, 10, 11}), false);
  ASSERT_EQ(bent.size(), 2u);
  EXPECT_EQ(Corners(bent[0]),
            "(+0.000000,+0.000000,+0.000000)(+32.000000,+0.000000,+10.000000)(+32.000000,+32.000000,+11.000000)");
  EXPECT_EQ(Corners(bent[1]),
            "(+0.000000,+0.000000,+0.000000)(+32.000000,+32.000000,+11.000000)(+0.000000,+32.000000,+10.000000)");
}

// The order is cells first, then a front and a back wall for each column step, then a left and a
// right wall for each row step, and one floor under the whole grid. Cell 0 is flat (0 + 14 = 10 +
// 4) and gives one quad; cell 1 is bent (10 + 5 against 0 + 14) and gives two triangles. That
// makes 3 + 2 * 2 + 2 * 1 + 1 = 10 polygons.
TEST(MeshBuilderTest, ThreeByTwoGridInBuildOrder) {
  const HeightGrid grid = MakeGrid(3, 2, 32.0f, {0, 10, 0, 4, 14, 5});
  ExpectPolygons(
      BuildMesh(grid, true),
      {
          {"(+0.000000,+0.000000,+0.000000)(+32.000000,+0.000000,+10.000000)"
           "(+32.000000,+32.000000,+14.000000)(+0.000000,+32.000000,+4.000000)",
           "-0.296174,-0.118470,+0.947758"},
          {"(+32.000000,+0.000000,+10.000000)(+64.000000,+0.000000,+0.000000)(+64.000000,+32.000000,+5.000000)",
           "+0.295012,-0.147506,+0.944039"},
          {"(+32.000000,+0.000000,+10.000000)(+64.000000,+32.000000,+5.000000)(+32.000000,+32.000000,+14.000000)",
           "+0.268806,-0.119470,+0.955756"},
          {"(+0.000000,+0.000000,+0.000000)(+0.000000,+0.000000,-16.000000)"
           "(+32.000000,+0.000000,-16.000000)(+32.000000,+0.000000,+10.000000)",
           "+0.000000,-1.000000,+0.000000"},
          {"(+32.000000,+32.000000,+14.000000)(+32.000000,+32.000000,-16.000000)"
           "(+0.000000,+32.000000,-16.000000)(+0.000000,+32.000000,+4.000000)",
           "+0.000000,+1.000000,+0.000000"},
          {"(+32.000000,+0.000000,+10.000000)(+32.000000,+0.000000,-16.000000)"
           "(+64.000000,+0.000000,-16.000000)(+64.000000,+0.000000,+0.000000)",
           "+0.000000,-1.000000,+0.000000"},
          {"(+64.000000,+32.000000,+5.000000)(+64.000000,+32.000000,-16.000000)"
           "(+32.000000,+32.000000,-16.000000)(+32.000000,+32.000000,+14.000000)",
           "+0.000000,+1.000000,+0.000000"},
          {"(+0.000000,+32.000000,+4.000000)(+0.000000,+32.000000,-16.000000)"
           "(+0.000000,+0.000000,-16.000000)(+0.000000,+0.000000,+0.000000)",
           "-1.000000,+0.000000,-0.000000"},
          {"(+64.000000,+0.000000,+0.000000)(+64.000000,+0.000000,-16.000000)"
           "(+64.000000,+32.000000,-16.000000)(+64.000000,+32.000000,+5.000000)",
           "+1.000000,+0.000000,+0.000000"},
          {"(+0.000000,+0.000000,-16.000000)(+0.000000,+32.000000,-16.000000)"
           "(+64.000000,+32.000000,-16.000000)(+64.000000,+0.000000,-16.000000)",
           "+0.000000,+0.000000,-1.000000"},
      });
}

TEST(MeshBuilderTest, SingleSampleGridHasOnlyItsFloor) {
  const HeightGrid grid = MakeGrid(1, 1, 32.0f);
  // The floor comes only with the walls, so without them nothing is left.
  EXPECT_TRUE(BuildMesh(grid, false).empty());
  // A floor of no area: its normal is zero, not a non-number.
  ExpectPolygons(BuildMesh(grid, true), {{"(+0.000000,+0.000000,-16.000000)(+0.000000,+0.000000,-16.000000)"
                                          "(+0.000000,+0.000000,-16.000000)(+0.000000,+0.000000,-16.000000)",
                                          "+0.000000,+0.000000,+0.000000"}});
}

// Three samples in a column make two row steps, each adding a left wall and then a right one, so
// there are four walls and a floor. The floor is 64 long but has no width, hence its zero normal.
TEST(MeshBuilderTest, OneSampleWideGridHasSideWallsBackToBack) {
  const HeightGrid grid = MakeGrid(1, 3, 32.0f);
  EXPECT_TRUE(BuildMesh(grid, false).empty());
  // No cells, no front or back walls; left and right walls share the plane x = 0.
  ExpectPolygons(BuildMesh(grid, true),
                 {
                     {"(+0.000000,+32.000000,+0.000000)(+0.000000,+32.000000,-16.000000)"
                      "(+0.000000,+0.000000,-16.000000)(+0.000000,+0.000000,+0.000000)",
                      "-1.000000,+0.000000,-0.000000"},
                     {"(+0.000000,+0.000000,+0.000000)(+0.000000,+0.000000,-16.000000)"
                      "(+0.000000,+32.000000,-16.000000)(+0.000000,+32.000000,+0.000000)",
                      "+1.000000,+0.000000,+0.000000"},
                     {"(+0.000000,+64.000000,+0.000000)(+0.000000,+64.000000,-16.000000)"
                      "(+0.000000,+32.000000,-16.000000)(+0.000000,+32.000000,+0.000000)",
                      "-1.000000,+0.000000,-0.000000"},
                     {"(+0.000000,+32.000000,+0.000000)(+0.000000,+32.000000,-16.000000)"
                      "(+0.000000,+64.000000,-16.000000)(+0.000000,+64.000000,+0.000000)",
                      "+1.000000,+0.000000,+0.000000"},
                     {"(+0.000000,+0.000000,-16.000000)(+0.000000,+64.000000,-16.000000)"
                      "(+0.000000,+64.000000,-16.000000)(+0.000000,+0.000000,-16.000000)",
                      "+0.000000,+0.000000,+0.000000"},
                 });
}

TEST(MeshBuilderTest, PolygonCountsOfASeventeenSquareGrid) {
  // These heights run from -32 to 48, so parts of the rim lie below the floor level of -16. Walls
  // are still built there and the counts do not change.
  HeightGrid flat = MakeGrid(17, 17, 32.0f);
  // A tilted plane: every cell flat.
  for (int32_t r = 0; r < 17; ++r)
    for (int32_t c = 0; c < 17; ++c) flat.At(c, r) = 3 * c - 2 * r;
  // c * r: zA + zC exceeds zB + zD by one in every cell.
  HeightGrid bent = MakeGrid(17, 17, 32.0f);
  for (int32_t r = 0; r < 17; ++r)
    for (int32_t c = 0; c < 17; ++c) bent.At(c, r) = c * r;

  // 17 samples a side make 16 x 16 = 256 cells, one quad each when flat and two triangles each
  // when bent. Walls add 4 * 16 = 64 quads and the floor one more: 256 + 65 = 321 and 512 + 65 =
  // 577.
  EXPECT_EQ(BuildMesh(flat, false).size(), 256u);
  EXPECT_EQ(BuildMesh(flat, true).size(), 321u);
  EXPECT_EQ(BuildMesh(bent, false).size(), 512u);
  const PolygonChain chain = BuildMesh(bent, true);
  ASSERT_EQ(chain.size(), 577u);
  for (size_t i = 0; i < 512; ++i) ASSERT_EQ(chain[i].vertexCount, 3) << i;
  // The 64 walls and the floor keep four corners even where the cells above them are split.
  for (size_t i = 512; i < 577; ++i) ASSERT_EQ(chain[i].vertexCount, 4) << i;
  // The last cell's second triangle comes right before the walls.
  EXPECT_EQ(Corners(chain[511]), "(+480.000000,+480.000000,+225.000000)(+512.000000,+512.000000,+256.000000)"
                                 "(+480.000000,+512.000000,+240.000000)");
}

TEST(MeshBuilderTest, WallNormalFollowsItsFirstCorner) {
  // Front wall of column 0 starts at P(0, 0). At the floor level its first two corners coincide and
  // the normal comes from its outline: still outwards. Below the floor it turns inwards.
  struct Case {
    int32_t firstHeight;
    const char* normal;
  };
  // With -20 the second corner lies above the first: (0, 0, 4) x (32, 0, 4) = (0, 128, 0), so the
  // normal points to +y. With -16 that product is zero, but the other three corners still span a
  // triangle facing -y.
  for (const Case& c : {Case{-16, "+0.000000,-1.000000,+0.000000"}, Case{-20, "+0.000000,+1.000000,+0.000000"}}) {
    SCOPED_TRACE(c.firstHeight);
    const PolygonChain chain = BuildMesh(MakeGrid(2, 2, 32.0f, {c.firstHeight, 0, 0, 0}), true);
    // Only the first sample differs from zero, so the cell is bent and takes chain[0] and
    // chain[1]. The front wall is therefore chain[2].
    ASSERT_EQ(chain.size(), 7u);  // two triangles, four walls, floor
    const Polygon& front = chain[2];
    // std::to_string writes no plus sign, so this matches the "%+f" text for negative heights
    // only; a zero or positive case would need the sign added.
    EXPECT_EQ(Corners(front), "(+0.000000,+0.000000," + std::to_string(c.firstHeight) +
                                  ".000000)(+0.000000,+0.000000,-16.000000)"
                                  "(+32.000000,+0.000000,-16.000000)(+32.000000,+0.000000,+0.000000)");
    EXPECT_EQ(Text(front.normal), c.normal);
  }
}

// Each grid holds polygons without area, whose cross product has length zero; dividing by that
// length would give a non-number. In the first grid the whole rim is at -16, so its walls have no
// height. With zero spacing every vertex falls on the line x = y = 0, so the cells collapse too.
TEST(MeshBuilderTest, NoNormalIsEverANonNumber) {
  // Heights at and below the floor level, a one-sample-wide strip, a zero spacing.
  const HeightGrid grids[] = {
      MakeGrid(3, 3, 32.0f, {-16, -16, -16, -16, 5, -16, -16, -16, -16}),
      MakeGrid(1, 4, 16.0f, {-16, 0, -16, 7}),
      MakeGrid(4, 1, 16.0f, {-16, -16, -16, -16}),
      MakeGrid(3, 2, 0.0f, {1, 2, 3, 4, 5, 6}),
  };
  for (const HeightGrid& grid : grids) {
    for (const Polygon& polygon : BuildMesh(grid, true)) {
      // isfinite turns down infinities as well as non-numbers, while the zero normal of a polygon
      // without area passes. The corners are printed because no trace names the grid.
      EXPECT_TRUE(std::isfinite(polygon.normal.x) && std::isfinite(polygon.normal.y) &&
                  std::isfinite(polygon.normal.z))
          << Corners(polygon);
    }
  }
}

}  // namespace
