#pragma once
// SolidLayout: a grid's closed solid item by item (the top, the walls side by side, the floor), on the
// full grid or on an adaptive surface, and the one function that places its corners in world units.

#include <algorithm>
#include <array>
#include <cstdint>
#include <span>

#include "base/Vector3.h"
#include "grid/HeightGrid.h"

struct AdaptiveSurface;

// The editor's floor of the solid, in world units, whatever the grid.
constexpr double kFloorLevel = -16.0;

// The floor `depth` units (0 or more) below the grid's lowest sample (-depth for a grid without samples).
double FloorBelowLowest(const HeightGrid& grid, double depth);

// An index along x or y in world units: the index times the float spacing, in double.
inline double GridAlong(float scale, int64_t index) {
  return static_cast<double>(index) * static_cast<double>(scale);
}

// Grid point (c, r): x and y from the indices as passed, the height with one wrap step per axis
// (HeightGrid::Sample), so the focus may stand one step beyond an edge.
Vector3 GridPoint(const HeightGrid& grid, int32_t c, int32_t r);

// True when the top cell with corners A, B, C, D (counter-clockwise from above) is one quad: the raw
// normals (B - A) x (C - A) and (C - A) x (D - A) are exactly equal (Vector3's Subtract, Cross and
// Equals written out operation for operation, so the test of every cell stays in registers; one
// rounding per operation, in the same order). Otherwise it is the triangles A, B, C and A, C, D.
inline bool TopCellIsQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  const double bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
  const double cx = c.x - a.x, cy = c.y - a.y, cz = c.z - a.z;
  const double dx = d.x - a.x, dy = d.y - a.y, dz = d.z - a.z;
  return by * cz - bz * cy == cy * dz - cz * dy && bz * cx - bx * cz == cz * dx - cx * dz &&
         bx * cy - by * cx == cx * dy - cy * dx;
}

// A corner of the solid: grid point (c, r) on the top, or the floor point below it. On the floor, a
// coordinate that is the left (x = 0) or front (y = 0) edge itself is +0.0 whatever the spacing.
struct SolidPoint {
  int32_t c = 0;
  int32_t r = 0;
  bool floor = false;
  bool leftEdge = false;
  bool frontEdge = false;
};

inline SolidPoint TopPoint(int32_t c, int32_t r) {
  return {c, r, false, false, false};
}

// The sides: front along row 0 (y = 0), back along the last row, left along column 0 (x = 0), right
// along the last column.
enum class Side : uint8_t { kFront, kBack, kLeft, kRight };

// The top cell at (c, r): A (c, r), B (c + 1, r), C (c + 1, r + 1), D (c, r + 1).
struct TopCell {
  Vector3 a, b, c, d;
};

// Items in solid order: the top ([0, TopItems()): the cells row by row, or the surface's triangles in
// its order), the walls ([TopItems(), FloorItem())), the floor (FloorItem()). On the full grid the
// walls pair up as the mesh builder makes them: front and back per column, then left and right per
// row; on an adaptive surface they run side by side: every front wall, back, left, right. A wall
// stands on two neighbouring boundary points (every edge point of the full grid; the surface's lists),
// its corners top, floor, floor, top, counter-clockwise seen from outside.
class SolidLayout {
 public:
  // The full grid: its cells on top, every edge point on the boundary; the floor at floorLevel
  // (world units; the editor's is kFloorLevel).
  SolidLayout(const HeightGrid& grid, double floorLevel);
  // An adaptive surface of grid: its triangles on top, its boundary lists.
  SolidLayout(const HeightGrid& grid, const AdaptiveSurface& surface, double floorLevel);

  const HeightGrid& Grid() const { return grid_; }
  bool HasCells() const { return cells_; }
  int64_t ColumnCells() const { return columnCells_; }
  int64_t RowCells() const { return rowCells_; }
  int64_t TopItems() const { return topItems_; }
  int64_t WallItems() const { return floorItem_ - topItems_; }
  int64_t FloorItem() const { return floorItem_; }
  int64_t ItemCount() const { return floorItem_ + 1; }

  double FloorLevel() const { return floorLevel_; }
  double Along(int64_t index) const { return GridAlong(grid_.scale, index); }
  // Every corner of the solid, from its grid indices.
  Vector3 Corner(const SolidPoint& p) const {
    const double x = p.leftEdge ? 0.0 : Along(p.c);
    const double y = p.frontEdge ? 0.0 : Along(p.r);
    const double z =
        p.floor ? floorLevel_
                : static_cast<double>(samples_[static_cast<size_t>(p.c) + static_cast<size_t>(p.r) * width_]);
    return Vector3(x, y, z);
  }
  // Corner's four top points of the cell (c, r).
  TopCell Cell(int32_t c, int32_t r) const {
    return {Corner(TopPoint(c, r)), Corner(TopPoint(c + 1, r)), Corner(TopPoint(c + 1, r + 1)),
            Corner(TopPoint(c, r + 1))};
  }
  // Calls cell(c, r, corners) for the cells of items [first, last) (first and last at most
  // TopItems()), in solid order or backward; the corners are Cell's, the products taken once a row.
  template <typename Visit>
  void ForEachCell(int64_t first, int64_t last, Visit&& cell) const;
  template <typename Visit>
  void ForEachCellBackward(int64_t first, int64_t last, Visit&& cell) const;
  bool CellIsQuad(int32_t c, int32_t r) const {
    const TopCell k = Cell(c, r);
    return TopCellIsQuad(k.a, k.b, k.c, k.d);
  }
  // Triangle t of the adaptive surface, counter-clockwise from above.
  std::array<SolidPoint, 3> Triangle(int64_t t) const {
    const uint32_t* v = triangles_.data() + 3 * t;
    return {PointOfSample(v[0]), PointOfSample(v[1]), PointOfSample(v[2])};
  }

  // The number of walls of a side, and wall k of it (from the first boundary point up).
  int64_t Walls(Side side) const { return wallCounts_[static_cast<size_t>(side)]; }
  std::array<SolidPoint, 4> Wall(Side side, int64_t k) const;
  // Boundary point k of a side (a column on the front and back, a row on the left and right), from
  // 0 up, and the place of point `at` among them.
  int32_t BoundaryPoint(Side side, int64_t k) const {
    return cells_ ? static_cast<int32_t>(k) : lists_[static_cast<size_t>(side)][static_cast<size_t>(k)];
  }
  uint64_t BoundaryPlace(Side side, int32_t at) const {
    if (cells_) return static_cast<uint64_t>(at);
    const std::span<const int32_t> points = lists_[static_cast<size_t>(side)];
    return static_cast<uint64_t>(std::lower_bound(points.begin(), points.end(), at) - points.begin());
  }
  // Wall item `wall` (from 0, in solid order).
  std::array<SolidPoint, 4> WallItem(int64_t wall) const;
  std::array<SolidPoint, 4> Floor() const;

  // The polygons of items [first, last) as the mesh has them, each to polygon(corners) with corners a
  // std::array of 3 or 4 Vector3: a top cell its quad, or its triangles A B C and A C D; a triangle,
  // a wall, the floor one polygon each. Forward: in solid order. Backward: from item last - 1 down to
  // first, each item's polygons reversed too (the order a list that reverses the mesh holds).
  template <typename Visit>
  void ForEachMeshPolygon(int64_t first, int64_t last, Visit&& polygon) const;
  template <typename Visit>
  void ForEachMeshPolygonBackward(int64_t first, int64_t last, Visit&& polygon) const;

  // Every wall in solid order, to wall(corners), corners a std::array of 4 SolidPoint.
  template <typename Visit>
  void ForEachWall(Visit&& wall) const {
    for (int64_t k = 0; k < WallItems(); ++k) wall(WallItem(k));
  }

 private:
  SolidPoint PointOfSample(uint32_t sample) const {
    return TopPoint(static_cast<int32_t>(sample % width_), static_cast<int32_t>(sample / width_));
  }
  std::array<Vector3, 4> Corners(const std::array<SolidPoint, 4>& points) const {
    return {Corner(points[0]), Corner(points[1]), Corner(points[2]), Corner(points[3])};
  }

  // Cell c of the row whose samples start at near (row r) and far (row r + 1), its corners' x and y
  // given: the walks along a row take each product once.
  static TopCell RowCell(const int32_t* near, const int32_t* far, int32_t c, double x0, double x1, double y0,
                         double y1) {
    return {Vector3(x0, y0, static_cast<double>(near[c])), Vector3(x1, y0, static_cast<double>(near[c + 1])),
            Vector3(x1, y1, static_cast<double>(far[c + 1])), Vector3(x0, y1, static_cast<double>(far[c]))};
  }

  const HeightGrid& grid_;
  const int32_t* samples_;
  size_t width_;
  double floorLevel_;
  bool cells_;  // the full grid: the top is its cells
  int64_t columnCells_ = 0, rowCells_ = 0;
  std::span<const uint32_t> triangles_;
  // The boundary points of each side (Side order), ascending; empty on the full grid: every point.
  std::array<std::span<const int32_t>, 4> lists_{};
  std::array<int64_t, 4> wallCounts_{};
  int64_t topItems_ = 0, floorItem_ = 0;
};

template <typename Visit>
void SolidLayout::ForEachCell(int64_t first, int64_t last, Visit&& cell) const {
  // Row by row: the row's products and rows taken once, each column's product carried to the next cell.
  for (int64_t item = first; item < last;) {
    const auto r = static_cast<int32_t>(item / columnCells_);
    auto c = static_cast<int32_t>(item % columnCells_);
    const int64_t rowEnd = std::min(last, (static_cast<int64_t>(r) + 1) * columnCells_);
    const int32_t* near = samples_ + static_cast<size_t>(r) * width_;
    const int32_t* far = near + width_;
    const double y0 = Along(r), y1 = Along(r + 1);
    for (double x0 = Along(c); item < rowEnd; ++item, ++c) {
      const double x1 = Along(c + 1);
      cell(c, r, RowCell(near, far, c, x0, x1, y0, y1));
      x0 = x1;
    }
  }
}

template <typename Visit>
void SolidLayout::ForEachCellBackward(int64_t first, int64_t last, Visit&& cell) const {
  for (int64_t item = last; item > first;) {
    const auto r = static_cast<int32_t>((item - 1) / columnCells_);
    auto c = static_cast<int32_t>((item - 1) % columnCells_);
    const int64_t rowStart = std::max(first, static_cast<int64_t>(r) * columnCells_);
    const int32_t* near = samples_ + static_cast<size_t>(r) * width_;
    const int32_t* far = near + width_;
    const double y0 = Along(r), y1 = Along(r + 1);
    for (double x1 = Along(c + 1); item > rowStart; --item, --c) {
      const double x0 = Along(c);
      cell(c, r, RowCell(near, far, c, x0, x1, y0, y1));
      x1 = x0;
    }
  }
}

template <typename Visit>
void SolidLayout::ForEachMeshPolygon(int64_t first, int64_t last, Visit&& polygon) const {
  int64_t item = first;
  if (cells_ && item < std::min(last, topItems_)) {
    item = std::min(last, topItems_);
    ForEachCell(first, item, [&polygon](int32_t, int32_t, const TopCell& k) {
      if (TopCellIsQuad(k.a, k.b, k.c, k.d)) {
        polygon(std::array<Vector3, 4>{k.a, k.b, k.c, k.d});
      } else {
        polygon(std::array<Vector3, 3>{k.a, k.b, k.c});
        polygon(std::array<Vector3, 3>{k.a, k.c, k.d});
      }
    });
  }
  for (; item < last; ++item) {
    if (item < topItems_) {
      const std::array<SolidPoint, 3> t = Triangle(item);
      polygon(std::array<Vector3, 3>{Corner(t[0]), Corner(t[1]), Corner(t[2])});
    } else {
      polygon(Corners(item < floorItem_ ? WallItem(item - topItems_) : Floor()));
    }
  }
}

template <typename Visit>
void SolidLayout::ForEachMeshPolygonBackward(int64_t first, int64_t last, Visit&& polygon) const {
  int64_t item = last - 1;
  for (; item >= first && item >= topItems_; --item) {
    polygon(Corners(item < floorItem_ ? WallItem(item - topItems_) : Floor()));
  }
  if (!cells_) {
    for (; item >= first; --item) {
      const std::array<SolidPoint, 3> t = Triangle(item);
      polygon(std::array<Vector3, 3>{Corner(t[0]), Corner(t[1]), Corner(t[2])});
    }
    return;
  }
  ForEachCellBackward(first, item + 1, [&polygon](int32_t, int32_t, const TopCell& k) {
    if (TopCellIsQuad(k.a, k.b, k.c, k.d)) {
      polygon(std::array<Vector3, 4>{k.a, k.b, k.c, k.d});
    } else {
      polygon(std::array<Vector3, 3>{k.a, k.c, k.d});
      polygon(std::array<Vector3, 3>{k.a, k.b, k.c});
    }
  });
}
