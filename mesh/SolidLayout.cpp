/*
 * Numbers the pieces of a closed solid under a height grid as one run of items: top, walls, floor.
 * The constructors fix where each group starts; WallItem turns a wall number into a side and a
 * place on it, and Wall and Floor name the corners by grid index, which Corner later places in
 * world units. The layout keeps a reference and pointers into the grid and surface, so both must
 * outlive it unchanged.
 */
#include "mesh/SolidLayout.h"

#include <algorithm>

#include "mesh/AdaptiveSurface.h"

Vector3 GridPoint(const HeightGrid& grid, int32_t c, int32_t r) {
  const double z = grid.Sample(c, r);
  return Vector3(GridAlong(grid.scale, c), GridAlong(grid.scale, r), z);
}

double FloorBelowLowest(const HeightGrid& grid, double depth) {
  // min_element returns end() for an empty range, which must not be dereferenced.
  if (grid.samples.empty()) return -depth;
  return static_cast<double>(*std::min_element(grid.samples.begin(), grid.samples.end())) - depth;
}

// The counts build on each other in member declaration order. A 4 x 3 grid has 3 x 2 = 6 top cells
// and 6 + 4 walls, so its floor is item 16.
SolidLayout::SolidLayout(const HeightGrid& grid, double floorLevel)
    : grid_(grid),
      samples_(grid.samples.data()),
      width_(static_cast<size_t>(grid.width)),
      floorLevel_(floorLevel),
      cells_(true),
      columnCells_(std::max(grid.width - 1, 0)),
      rowCells_(std::max(grid.height - 1, 0)),
      wallCounts_{columnCells_, columnCells_, rowCells_, rowCells_},
      topItems_(columnCells_ * rowCells_),
      floorItem_(topItems_ + 2 * columnCells_ + 2 * rowCells_) {}

SolidLayout::SolidLayout(const HeightGrid& grid, const AdaptiveSurface& surface, double floorLevel)
    : grid_(grid),
      samples_(grid.samples.data()),
      width_(static_cast<size_t>(grid.width)),
      floorLevel_(floorLevel),
      cells_(false),
      triangles_(surface.triangles),
      lists_{std::span<const int32_t>(surface.frontColumns), std::span<const int32_t>(surface.backColumns),
             std::span<const int32_t>(surface.leftRows), std::span<const int32_t>(surface.rightRows)} {
  // Boundary points 0, 4, 6 carry two walls, 0-4 and 4-6.
  for (size_t side = 0; side < 4; ++side) wallCounts_[side] = static_cast<int64_t>(lists_[side].size()) - 1;
  topItems_ = static_cast<int64_t>(surface.TriangleCount());
  floorItem_ = topItems_ + wallCounts_[0] + wallCounts_[1] + wallCounts_[2] + wallCounts_[3];
}

std::array<SolidPoint, 4> SolidLayout::Wall(Side side, int64_t k) const {
  const int32_t a = BoundaryPoint(side, k), b = BoundaryPoint(side, k + 1);
  const int32_t right = grid_.width - 1, back = grid_.height - 1;
  // Seen from outside, indices grow rightward on the front and right but leftward on the back and
  // left, so those two start at b to stay counter-clockwise.
  switch (side) {
    case Side::kFront:
      return {TopPoint(a, 0), SolidPoint{a, 0, true, false, true}, SolidPoint{b, 0, true, false, true},
              TopPoint(b, 0)};
    case Side::kBack:
      return {TopPoint(b, back), SolidPoint{b, back, true}, SolidPoint{a, back, true}, TopPoint(a, back)};
    case Side::kLeft:
      return {TopPoint(0, b), SolidPoint{0, b, true, true}, SolidPoint{0, a, true, true}, TopPoint(0, a)};
    case Side::kRight:
      break;
  }
  return {TopPoint(right, a), SolidPoint{right, a, true}, SolidPoint{right, b, true}, TopPoint(right, b)};
}

std::array<SolidPoint, 4> SolidLayout::WallItem(int64_t wall) const {
  if (cells_) {
    // A front and a back wall per column, then a left and a right one per row.
    const int64_t ends = 2 * columnCells_;
    // With 3 column cells, wall 5 is back wall 2, and wall 7 becomes 1, right wall 0.
    if (wall < ends) return Wall(wall % 2 == 0 ? Side::kFront : Side::kBack, wall / 2);
    wall -= ends;
    return Wall(wall % 2 == 0 ? Side::kLeft : Side::kRight, wall / 2);
  }
  // The wall must be below WallItems(), or the loop runs past the four counts. With counts 2, 1,
  // 3, 1, wall 4 is left wall 1.
  size_t side = 0;
  while (wall >= wallCounts_[side]) wall -= wallCounts_[side++];
  return Wall(static_cast<Side>(side), wall);
}

std::array<SolidPoint, 4> SolidLayout::Floor() const {
  const int32_t right = grid_.width - 1, back = grid_.height - 1;
  // Clockwise from above, so the floor faces down.
  return {SolidPoint{0, 0, true, true, true}, SolidPoint{0, back, true, true, false},
          SolidPoint{right, back, true}, SolidPoint{right, 0, true, false, true}};
}
