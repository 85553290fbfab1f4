// The solid's layout: where its corners stand and how its items are numbered on either surface.

#include "mesh/SolidLayout.h"

#include <gtest/gtest.h>

#include <cmath>

#include "mesh/AdaptiveSurface.h"

namespace {

TEST(SolidLayoutTest, GridPointKeepsIndicesAndWrapsOnlyTheHeight) {
  HeightGrid grid(4, 3);
  grid.scale = 32.0f;
  for (size_t i = 0; i < grid.samples.size(); ++i) grid.samples[i] = static_cast<int32_t>(10 * i + 7);

  const Vector3 beyondLeft = GridPoint(grid, -1, 0);
  EXPECT_EQ(beyondLeft.x, -32.0);
  EXPECT_EQ(beyondLeft.y, 0.0);
  EXPECT_EQ(beyondLeft.z, 37.0);  // column 3, row 0: index 3

  const Vector3 inside = GridPoint(grid, 2, 1);
  EXPECT_EQ(inside.x, 64.0);
  EXPECT_EQ(inside.y, 32.0);
  EXPECT_EQ(inside.z, 67.0);  // index 2 + width

  const Vector3 beyondTop = GridPoint(grid, 1, 3);
  EXPECT_EQ(beyondTop.y, 96.0);
  EXPECT_EQ(beyondTop.z, 17.0);  // row 0, index 1
}

TEST(SolidLayoutTest, CornersMultiplyByTheFloatSpacingInDouble) {
  HeightGrid grid(2, 2);
  grid.scale = 0.1f;  // 0.100000001490116119384765625
  const Vector3 p = GridPoint(grid, 3, 1);
  EXPECT_EQ(p.x, 3.0 * 0.100000001490116119384765625);
  EXPECT_NE(p.x, static_cast<double>(3.0f * 0.1f));  // not a float product
  EXPECT_EQ(p.y, 0.100000001490116119384765625);
  const Vector3 corner = SolidLayout(grid, kFloorLevel).Corner(TopPoint(1, 1));
  EXPECT_EQ(corner.x, 0.100000001490116119384765625);
  EXPECT_EQ(corner.y, 0.100000001490116119384765625);
}

// Floor corners on the left and front edges are +0.0 whatever the spacing: with a negative one,
// the products of index 0 are -0.0, and those stay where an index runs along a wall.
TEST(SolidLayoutTest, EdgeCoordinatesOfTheFloorArePositiveZero) {
  HeightGrid grid(3, 2);
  grid.scale = -2.0f;
  const SolidLayout layout(grid, kFloorLevel);
  const Vector3 floor = layout.Corner(layout.Floor()[0]);
  EXPECT_FALSE(std::signbit(floor.x));
  EXPECT_FALSE(std::signbit(floor.y));
  EXPECT_EQ(floor.z, kFloorLevel);
  const Vector3 front = layout.Corner(layout.Wall(Side::kFront, 0)[1]);  // below (0, 0) on row 0
  EXPECT_TRUE(std::signbit(front.x));
  EXPECT_FALSE(std::signbit(front.y));
  const Vector3 left = layout.Corner(layout.Wall(Side::kLeft, 0)[2]);  // below (0, 0) on column 0
  EXPECT_FALSE(std::signbit(left.x));
  EXPECT_TRUE(std::signbit(left.y));
}

// The full grid's walls pair up per column and per row; an adaptive surface's run side by side,
// each on its own boundary points.
TEST(SolidLayoutTest, WallsFollowTheirSurfacesOrder) {
  HeightGrid grid(3, 3);
  const SolidLayout full(grid, kFloorLevel);
  ASSERT_EQ(full.TopItems(), 4);
  ASSERT_EQ(full.WallItems(), 8);
  const auto top = [](const std::array<SolidPoint, 4>& wall) { return std::pair(wall[0].c, wall[0].r); };
  EXPECT_EQ(top(full.WallItem(0)), std::pair(0, 0));  // front of column 0
  EXPECT_EQ(top(full.WallItem(1)), std::pair(1, 2));  // back of column 0, from its right end
  EXPECT_EQ(top(full.WallItem(4)), std::pair(0, 1));  // left of row 0, from its upper end
  EXPECT_EQ(top(full.WallItem(5)), std::pair(2, 0));  // right of row 0

  AdaptiveSurface surface;
  surface.width = 3;
  surface.height = 3;
  surface.triangles = {0, 2, 8, 0, 8, 6};
  surface.frontColumns = {0, 2};
  surface.backColumns = {0, 1, 2};
  surface.leftRows = {0, 2};
  surface.rightRows = {0, 1, 2};
  const SolidLayout adaptive(grid, surface, kFloorLevel);
  ASSERT_EQ(adaptive.TopItems(), 2);
  ASSERT_EQ(adaptive.WallItems(), 6);
  EXPECT_EQ(adaptive.ItemCount(), 9);
  const std::array<SolidPoint, 4> front = adaptive.WallItem(0);
  EXPECT_EQ(std::pair(front[3].c, front[3].r), std::pair(2, 0));  // one wall across the whole front
  EXPECT_EQ(top(adaptive.WallItem(1)), std::pair(1, 2));          // back, first wall
  EXPECT_EQ(top(adaptive.WallItem(2)), std::pair(2, 2));          // back, second
  EXPECT_EQ(top(adaptive.WallItem(3)), std::pair(0, 2));          // left
  EXPECT_EQ(top(adaptive.WallItem(5)), std::pair(2, 1));          // right, second
  const std::array<SolidPoint, 3> second = adaptive.Triangle(1);
  EXPECT_EQ(std::pair(second[1].c, second[1].r), std::pair(2, 2));
}

}  // namespace

// The floor is the caller's: every floor corner (walls and floor) at it, the top as the grid has it.
TEST(SolidLayoutTest, TheFloorLiesWhereTheCallerPutsIt) {
  HeightGrid grid(3, 2);
  grid.samples = {4, -30, 7, 0, 2, 9};
  EXPECT_EQ(FloorBelowLowest(grid, 2.5), -32.5);
  HeightGrid one(1, 1);
  one.samples = {5};
  EXPECT_EQ(FloorBelowLowest(one, 3.0), 2.0);
  const SolidLayout layout(grid, -32.5);
  EXPECT_EQ(layout.FloorLevel(), -32.5);
  for (const SolidPoint& p : layout.Floor()) EXPECT_EQ(layout.Corner(p).z, -32.5);
  layout.ForEachWall([&](const std::array<SolidPoint, 4>& wall) {
    EXPECT_EQ(layout.Corner(wall[1]).z, -32.5);
    EXPECT_EQ(layout.Corner(wall[2]).z, -32.5);
    EXPECT_EQ(layout.Corner(wall[0]).z, grid.samples[static_cast<size_t>(wall[0].c + 3 * wall[0].r)]);
  });
}
