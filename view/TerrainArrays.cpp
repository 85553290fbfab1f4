#include "view/TerrainArrays.h"

#include <algorithm>
#include <initializer_list>
#include <new>

#include "app/EditorState.h"
#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"
#include "mesh/Polygon.h"

namespace {

// Smooth shading: red and blue follow the height, 0 at height 0 and full at 256.
constexpr double kHeightShade = 1.0 / 256.0;
constexpr float kPassable[3] = {0.0f, 0.75f, 0.0f};
constexpr float kSteep[3] = {1.0f, 0.0f, 1.0f};

size_t ColumnCells(const HeightGrid& grid) {
  return grid.width > 1 ? static_cast<size_t>(grid.width) - 1 : 0;
}

// The corners of one top cell, exactly as VertexPosition gives them: the index times the float
// spacing in double, the height converted exactly.
struct CellCorners {
  Vector3 a, b, c, d;
};

CellCorners CornersOf(const HeightGrid& grid, int32_t c, int32_t r) {
  const double s = static_cast<double>(grid.scale);
  const size_t w = static_cast<size_t>(grid.width);
  const int32_t* near = grid.samples.data() + static_cast<size_t>(r) * w;
  const int32_t* far = near + w;
  const double x0 = static_cast<double>(c) * s, x1 = static_cast<double>(c + 1) * s;
  const double y0 = static_cast<double>(r) * s, y1 = static_cast<double>(r + 1) * s;
  return {Vector3(x0, y0, static_cast<double>(near[c])), Vector3(x1, y0, static_cast<double>(near[c + 1])),
          Vector3(x1, y1, static_cast<double>(far[c + 1])), Vector3(x0, y1, static_cast<double>(far[c]))};
}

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
void PushShadedCorners(TerrainArrays& arrays, TerrainRun::Kind kind, std::initializer_list<Vector3> corners) {
  if (arrays.runs.empty() || arrays.runs.back().kind != kind) {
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
  return kUp.Dot(polygon.normal) >= 0.5 ? kPassable : kSteep;
}

void PushFlatTriangle(TerrainArrays& arrays, const Vector3& a, const Vector3& b, const Vector3& c,
                      const float* colour) {
  PushVertex(arrays, a, colour);
  PushVertex(arrays, b, colour);
  PushVertex(arrays, c, colour);
}

// Vertices a cell can need at most: two triangles, or six outline edges.
constexpr size_t kCellVertices = 12;

void Fill(const HeightGrid& grid, ViewMode mode, int32_t firstRow, int32_t endRow, TerrainArrays& arrays,
          const std::vector<CellSpan>& columns) {
  size_t rowCells = 0;
  for (const CellSpan& span : columns) rowCells += static_cast<size_t>(span.end - span.first);
  const size_t cells = static_cast<size_t>(endRow - firstRow) * rowCells;
  if (cells == 0) return;
  const size_t vertices = mode == ViewMode::Wireframe ? kCellVertices * cells : 6 * cells;
  arrays.positions.reserve(3 * vertices);
  if (mode != ViewMode::Wireframe) arrays.colours.reserve(3 * vertices);

  for (int32_t r = firstRow; r < endRow; ++r) {
    for (const CellSpan& span : columns) {
      for (int32_t c = span.first; c < span.end; ++c) {
        const CellCorners k = CornersOf(grid, c, r);
        const bool quad = TopCellIsQuad(k.a, k.b, k.c, k.d);
        switch (mode) {
          case ViewMode::Wireframe:
            if (quad) {
              PushEdge(arrays, k.a, k.b), PushEdge(arrays, k.b, k.c), PushEdge(arrays, k.c, k.d);
              PushEdge(arrays, k.d, k.a);
            } else {
              PushEdge(arrays, k.a, k.b), PushEdge(arrays, k.b, k.c), PushEdge(arrays, k.c, k.a);
              PushEdge(arrays, k.a, k.c), PushEdge(arrays, k.c, k.d), PushEdge(arrays, k.d, k.a);
            }
            break;
          case ViewMode::Smooth:
            if (quad) {
              PushShadedCorners(arrays, TerrainRun::Kind::Quads, {k.a, k.b, k.c, k.d});
            } else {
              PushShadedCorners(arrays, TerrainRun::Kind::Triangles, {k.a, k.b, k.c, k.a, k.c, k.d});
            }
            break;
          case ViewMode::Passable:
            if (quad) {
              const float* colour = SlopeColour({k.a, k.b, k.c, k.d});
              PushFlatTriangle(arrays, k.a, k.b, k.c, colour);
              PushFlatTriangle(arrays, k.a, k.c, k.d, colour);
            } else {
              PushFlatTriangle(arrays, k.a, k.b, k.c, SlopeColour({k.a, k.b, k.c}));
              PushFlatTriangle(arrays, k.a, k.c, k.d, SlopeColour({k.a, k.c, k.d}));
            }
            break;
        }
      }
    }
  }
}

}  // namespace

void TerrainArrays::Clear() {
  positions.clear();
  colours.clear();
  runs.clear();
}

void TerrainCache::Release() {
  layout = Layout::None;
  arrays = TerrainArrays{};
  blocks = TerrainBlockHeights{};
  blocksMeasured = false;
}

size_t TerrainArrays::CapacityBytes() const {
  return (positions.capacity() + colours.capacity()) * sizeof(float) + runs.capacity() * sizeof(TerrainRun);
}

size_t TerrainArrayBound(const HeightGrid& grid, ViewMode mode, int64_t rows) {
  if (rows <= 0) return 0;
  const size_t cells = static_cast<size_t>(rows) * ColumnCells(grid);
  const size_t vertex = 3 * sizeof(float);
  switch (mode) {
    case ViewMode::Wireframe:
      return cells * kCellVertices * vertex;
    case ViewMode::Smooth:
      return cells * (6 * 2 * vertex + 2 * sizeof(TerrainRun));
    case ViewMode::Passable:
      return cells * 6 * 2 * vertex;
  }
  return 0;
}

bool BuildTerrainArrays(const HeightGrid& grid, ViewMode mode, int32_t firstRow, int32_t endRow,
                        TerrainArrays& arrays, const std::vector<CellSpan>* columns) {
  arrays.Clear();
  arrays.mode = mode;
  const std::vector<CellSpan> wholeRow = {{0, static_cast<int32_t>(ColumnCells(grid))}};
  try {
    Fill(grid, mode, firstRow, endRow, arrays, columns ? *columns : wholeRow);
  } catch (const std::bad_alloc&) {
    // A paint must never end the program: the caller draws what it can without these arrays.
    arrays = TerrainArrays{};
    arrays.mode = mode;
    return false;
  }
  return true;
}

bool MeasureTerrainBlocks(const HeightGrid& grid, int32_t blockCells, TerrainBlockHeights& blocks) {
  const int32_t columnCells = static_cast<int32_t>(ColumnCells(grid));
  const int32_t rowCells = grid.height > 1 ? grid.height - 1 : 0;
  const int32_t across = (columnCells + blockCells - 1) / blockCells;
  const int32_t down = (rowCells + blockCells - 1) / blockCells;
  try {
    blocks.low.assign(static_cast<size_t>(across) * static_cast<size_t>(down), 0);
    blocks.high.assign(blocks.low.size(), 0);
  } catch (const std::bad_alloc&) {
    blocks = TerrainBlockHeights{};
    return false;
  }
  blocks.blockCells = blockCells;
  blocks.blockColumns = across;
  for (int32_t by = 0; by < down; ++by) {
    const int32_t firstRow = by * blockCells;
    const int32_t lastRow = std::min(firstRow + blockCells, rowCells);  // the far edge's samples too
    for (int32_t bx = 0; bx < across; ++bx) {
      const int32_t firstColumn = bx * blockCells;
      const int32_t lastColumn = std::min(firstColumn + blockCells, columnCells);
      int32_t low = grid.At(firstColumn, firstRow), high = low;
      for (int32_t r = firstRow; r <= lastRow; ++r) {
        const int32_t* row = grid.samples.data() + static_cast<size_t>(r) * static_cast<size_t>(grid.width);
        for (int32_t c = firstColumn; c <= lastColumn; ++c) {
          low = std::min(low, row[c]);
          high = std::max(high, row[c]);
        }
      }
      const size_t index = static_cast<size_t>(by) * static_cast<size_t>(across) + static_cast<size_t>(bx);
      blocks.low[index] = low;
      blocks.high[index] = high;
    }
  }
  return true;
}
