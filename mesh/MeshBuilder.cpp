#include "mesh/MeshBuilder.h"

#include <cstddef>
#include <initializer_list>

#include "grid/HeightGrid.h"

namespace {

// Corners in order, then the normal from them, then the texture axes; item, flags and origin keep
// their initial values.
void AppendPolygon(PolygonChain& chain, std::initializer_list<Vector3> corners) {
  Polygon& polygon = chain.emplace_back();
  for (const Vector3& corner : corners) polygon.AddVertex(corner);
  polygon.ComputeNormal();
  polygon.origin = Vector3(0.0, 0.0, 0.0);
  polygon.textureU = Vector3(1.0, 0.0, 0.0);
  polygon.textureV = Vector3(0.0, 1.0, 0.0);
}

// (B - A) x (C - A) == (C - A) x (D - A), exactly: Vector3's Subtract, Cross and Equals written
// out operation for operation, so that the test of every cell stays in registers. The rounding is
// the same: one per operation, in the same order, no fused multiply-add.
bool SameRawNormals(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  const double bx = b.x - a.x, by = b.y - a.y, bz = b.z - a.z;
  const double cx = c.x - a.x, cy = c.y - a.y, cz = c.z - a.z;
  const double dx = d.x - a.x, dy = d.y - a.y, dz = d.z - a.z;
  return by * cz - bz * cy == cy * dz - cz * dy && bz * cx - bx * cz == cz * dx - cx * dz &&
         bx * cy - by * cx == cx * dy - cy * dx;
}

// The most polygons the grid can give: two triangles per cell, then walls and floor.
size_t PolygonBound(const HeightGrid& grid, bool withWalls) {
  const size_t columnCells = grid.width > 1 ? static_cast<size_t>(grid.width) - 1 : 0;
  const size_t rowCells = grid.height > 1 ? static_cast<size_t>(grid.height) - 1 : 0;
  size_t bound = 2 * columnCells * rowCells;
  if (withWalls) bound += 2 * columnCells + 2 * rowCells + 1;
  return bound;
}

}  // namespace

bool TopCellIsQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d) {
  return SameRawNormals(a, b, c, d);
}

PolygonChain BuildMesh(const HeightGrid& grid, bool withWalls) {
  PolygonChain chain;
  BuildMeshInto(grid, withWalls, chain);
  return chain;
}

void BuildMeshInto(const HeightGrid& grid, bool withWalls, PolygonChain& chain) {
  const int32_t w = grid.width;
  const int32_t h = grid.height;
  // The same index-times-spacing products as VertexPosition, so a wall's lower edge lies exactly
  // below its upper edge.
  const auto along = [&grid](int32_t index) {
    return static_cast<double>(index) * static_cast<double>(grid.scale);
  };
  const auto p = [&grid](int32_t c, int32_t r) { return grid.VertexPosition(c, r); };
  const double f = kFloorLevel;

  // Dropping the old polygons keeps the capacity; reserve then allocates only for a bigger mesh.
  chain.clear();
  chain.reserve(PolygonBound(grid, withWalls));

  // Top surface, row by row. A cell is one quad only when both triangles' raw normals are exactly
  // equal; for whole-number heights and spacing that is zA + zC == zB + zD. The corners are
  // VertexPosition's, read straight from the rows: every index here lies inside the grid.
  for (int32_t r = 0; r < h - 1; ++r) {
    const int32_t* near = grid.samples.data() + static_cast<size_t>(r) * static_cast<size_t>(w);
    const int32_t* far = near + w;
    const double y0 = along(r);
    const double y1 = along(r + 1);
    for (int32_t c = 0; c < w - 1; ++c) {
      const double x0 = along(c);
      const double x1 = along(c + 1);
      const Vector3 a(x0, y0, static_cast<double>(near[c]));
      const Vector3 b(x1, y0, static_cast<double>(near[c + 1]));
      const Vector3 cc(x1, y1, static_cast<double>(far[c + 1]));
      const Vector3 d(x0, y1, static_cast<double>(far[c]));
      if (SameRawNormals(a, b, cc, d)) {
        AppendPolygon(chain, {a, b, cc, d});
      } else {
        AppendPolygon(chain, {a, b, cc});
        AppendPolygon(chain, {a, cc, d});
      }
    }
  }
  if (!withWalls) return;

  // Front (y = 0) and back (y = last row) walls, a pair per column; each runs counter-clockwise
  // seen from outside, so its normal points away from the solid while the heights stay above F.
  const double back = along(h - 1);
  for (int32_t c = 0; c < w - 1; ++c) {
    AppendPolygon(chain, {p(c, 0), Vector3(along(c), 0.0, f), Vector3(along(c + 1), 0.0, f), p(c + 1, 0)});
    AppendPolygon(chain,
                  {p(c + 1, h - 1), Vector3(along(c + 1), back, f), Vector3(along(c), back, f), p(c, h - 1)});
  }
  // Left (x = 0) and right (x = last column) walls, a pair per row.
  const double right = along(w - 1);
  for (int32_t r = 0; r < h - 1; ++r) {
    AppendPolygon(chain, {p(0, r + 1), Vector3(0.0, along(r + 1), f), Vector3(0.0, along(r), f), p(0, r)});
    AppendPolygon(
        chain, {p(w - 1, r), Vector3(right, along(r), f), Vector3(right, along(r + 1), f), p(w - 1, r + 1)});
  }
  // The floor, made even when nothing else was.
  AppendPolygon(
      chain, {Vector3(0.0, 0.0, f), Vector3(0.0, back, f), Vector3(right, back, f), Vector3(right, 0.0, f)});
}
