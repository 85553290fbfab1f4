/*
 * Turns rows of terrain cells into float vertex arrays for one view mode, without calling GL.
 * BuildTerrainArrays empties the caller's arrays and runs Fill, which walks the layout row by row,
 * tests whether a cell's top is one quad or two triangles, and appends its corners through the
 * helper for the mode. The arrays only grow during a fill, so the row marks Fill notes stay right
 * as offsets. If memory runs out in Fill, the half-filled arrays are thrown away whole.
 */
#include "view/TerrainArrays.h"

#include <initializer_list>
#include <new>
#include <vector>

#include "mesh/Polygon.h"
#include "mesh/SolidLayout.h"
#include "view/TerrainColours.h"

namespace {

void PushPosition(std::vector<float>& positions, const Vector3& v) {
  // GL keeps vertices as float; this is the conversion glVertex3d makes.
  positions.push_back(static_cast<float>(v.x));
  positions.push_back(static_cast<float>(v.y));
  positions.push_back(static_cast<float>(v.z));
}

void PushVertex(TerrainArrays& arrays, const Vector3& v, const float* colour) {
  PushPosition(arrays.positions, v);
  if (colour) arrays.colours.insert(arrays.colours.end(), colour, colour + 3);
}

void PushEdge(TerrainArrays& arrays, const Vector3& from, const Vector3& to) {
  PushPosition(arrays.positions, from);
  PushPosition(arrays.positions, to);
}

// Smooth: each corner shaded by its height, as glColor3d would be given it.
void PushShadedCorners(TerrainArrays& arrays, TerrainRun::Kind kind, bool newRun,
                       std::initializer_list<Vector3> corners) {
  // The start must be taken before the corners go in. A row of two quads, a split cell and a quad
  // gives runs of 8, 6 and 4 vertices, starting at 0, 8 and 14.
  if (newRun || arrays.runs.empty() || arrays.runs.back().kind != kind) {
    arrays.runs.push_back({kind, static_cast<uint32_t>(arrays.positions.size() / 3), 0});
  }
  for (const Vector3& v : corners) {
    const float shade[3] = {static_cast<float>(v.z * kHeightShade), 0.75f,
                            static_cast<float>(v.z * kHeightShade)};
    PushVertex(arrays, v, shade);
  }
  arrays.runs.back().count += static_cast<uint32_t>(corners.size());
}

// The polygon's normal as the mesh gives it, and from it the slope colour: up to 60 degrees from
// the horizontal is passable; a normal that is not a number is not.
const float* SlopeColour(std::initializer_list<Vector3> corners) {
  Polygon polygon;
  for (const Vector3& corner : corners) polygon.AddVertex(corner);
  polygon.ComputeNormal();
  static const Vector3 kUp(0.0, 0.0, 1.0);
  // 0.5 is the cosine of 60 degrees, so the test counts on a normal of length one. Asking for >=
  // sends a NaN to kSteep, since the comparison is then false; the test turned round would call it
  // passable.
  return kUp.Dot(polygon.normal) >= 0.5 ? kPassable : kSteep;
}

void PushFlatTriangle(TerrainArrays& arrays, const Vector3& a, const Vector3& b, const Vector3& c,
                      const float* colour) {
  PushVertex(arrays, a, colour);
  PushVertex(arrays, b, colour);
  PushVertex(arrays, c, colour);
}

void Fill(const SolidLayout& layout, ViewMode mode, int32_t firstRow, int32_t endRow, TerrainArrays& arrays,
          const std::vector<CellSpan>& columns) {
  size_t rowCells = 0;
  for (const CellSpan& span : columns) rowCells += static_cast<size_t>(span.end - span.first);
  const size_t cells = static_cast<size_t>(endRow - firstRow) * rowCells;
  arrays.rowVertices.reserve(static_cast<size_t>(endRow - firstRow) + 1);
  if (mode == ViewMode::Smooth) arrays.rowRuns.reserve(static_cast<size_t>(endRow - firstRow) + 1);
  // Upper bounds, reserved up front so that the arrays need not regrow while filling: a 64 x 64
  // block has 4096 cells, so Wireframe reserves 49152 vertices, 147456 floats. Quads use less.
  const size_t vertices = mode == ViewMode::Wireframe ? kTerrainCellVertices * cells : 6 * cells;
  arrays.positions.reserve(3 * vertices);
  if (mode != ViewMode::Wireframe) arrays.colours.reserve(3 * vertices);

  const auto markRow = [&arrays, mode] {
    arrays.rowVertices.push_back(static_cast<uint32_t>(arrays.positions.size() / 3));
    if (mode == ViewMode::Smooth) arrays.rowRuns.push_back(static_cast<uint32_t>(arrays.runs.size()));
  };
  for (int32_t r = firstRow; r < endRow; ++r) {
    markRow();
    // A run ends with its row, so that each row can be drawn on its own.
    bool rowBegins = true;
    // Cells are numbered along the rows, so cell 5 of row 2 in a grid 100 cells wide is 205; 64
    // bits keep the product from overflowing on a large grid.
    const int64_t rowItem = static_cast<int64_t>(r) * layout.ColumnCells();
    for (const CellSpan& span : columns) {
      layout.ForEachCell(rowItem + span.first, rowItem + span.end, [&](int32_t, int32_t, const TopCell& k) {
        const bool quad = TopCellIsQuad(k.a, k.b, k.c, k.d);
        switch (mode) {
          case ViewMode::Wireframe:
            if (quad) {
              PushEdge(arrays, k.a, k.b), PushEdge(arrays, k.b, k.c), PushEdge(arrays, k.c, k.d);
              PushEdge(arrays, k.d, k.a);
            } else {
              // The diagonal comes twice, as C to A and then A to C, because each triangle has its
              // whole outline: 12 vertices against 8 for a quad.
              PushEdge(arrays, k.a, k.b), PushEdge(arrays, k.b, k.c), PushEdge(arrays, k.c, k.a);
              PushEdge(arrays, k.a, k.c), PushEdge(arrays, k.c, k.d), PushEdge(arrays, k.d, k.a);
            }
            break;
          case ViewMode::Smooth:
            if (quad) {
              PushShadedCorners(arrays, TerrainRun::Kind::Quads, rowBegins, {k.a, k.b, k.c, k.d});
            } else {
              PushShadedCorners(arrays, TerrainRun::Kind::Triangles, rowBegins,
                                {k.a, k.b, k.c, k.a, k.c, k.d});
            }
            rowBegins = false;
            break;
          case ViewMode::Passable:
            if (quad) {
              // One normal serves both halves of a quad; a split cell below takes one per
              // triangle, so it can be half passable and half steep.
              const float* colour = SlopeColour({k.a, k.b, k.c, k.d});
              PushFlatTriangle(arrays, k.a, k.b, k.c, colour);
              PushFlatTriangle(arrays, k.a, k.c, k.d, colour);
            } else {
              PushFlatTriangle(arrays, k.a, k.b, k.c, SlopeColour({k.a, k.b, k.c}));
              PushFlatTriangle(arrays, k.a, k.c, k.d, SlopeColour({k.a, k.c, k.d}));
            }
            break;
        }
      });
    }
  }
  // The closing mark lets row i end at entry i + 1, the last row included.
  markRow();
}

}  // namespace

void TerrainArrays::Clear() {
  positions.clear();
  colours.clear();
  runs.clear();
  rowVertices.clear();
  rowRuns.clear();
}

// Capacity, not size: cleared arrays still hold their memory, and the cache's budget counts that.
size_t TerrainArrays::CapacityBytes() const {
  return (positions.capacity() + colours.capacity()) * sizeof(float) + runs.capacity() * sizeof(TerrainRun) +
         (rowVertices.capacity() + rowRuns.capacity()) * sizeof(uint32_t);
}

bool BuildTerrainArrays(const HeightGrid& grid, ViewMode mode, int32_t firstRow, int32_t endRow,
                        TerrainArrays& arrays, const std::vector<CellSpan>* columns) {
  arrays.Clear();
  arrays.mode = mode;
  const SolidLayout layout(grid, kFloorLevel);
  const std::vector<CellSpan> wholeRow = {{0, static_cast<int32_t>(layout.ColumnCells())}};
  try {
    Fill(layout, mode, firstRow, endRow, arrays, columns ? *columns : wholeRow);
  } catch (const std::bad_alloc&) {
    // A paint must never end the program: the caller draws what it can without these arrays.
    arrays = TerrainArrays{};
    arrays.mode = mode;
    return false;
  }
  return true;
}
