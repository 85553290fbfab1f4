#include "view/TerrainArrays.h"

#include <algorithm>
#include <limits>
#include <initializer_list>
#include <new>

#include "base/ParallelLoop.h"
#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"
#include "mesh/Polygon.h"
#include "view/TerrainColours.h"

namespace {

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
void PushShadedCorners(TerrainArrays& arrays, TerrainRun::Kind kind, bool newRun,
                       std::initializer_list<Vector3> corners) {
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
  arrays.rowVertices.reserve(static_cast<size_t>(endRow - firstRow) + 1);
  if (mode == ViewMode::Smooth) arrays.rowRuns.reserve(static_cast<size_t>(endRow - firstRow) + 1);
  const size_t vertices = mode == ViewMode::Wireframe ? kCellVertices * cells : 6 * cells;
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
              PushShadedCorners(arrays, TerrainRun::Kind::Quads, rowBegins, {k.a, k.b, k.c, k.d});
            } else {
              PushShadedCorners(arrays, TerrainRun::Kind::Triangles, rowBegins, {k.a, k.b, k.c, k.a, k.c, k.d});
            }
            rowBegins = false;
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
  markRow();
}

int32_t ColumnCellCount(const HeightGrid& grid) {
  return grid.width > 1 ? grid.width - 1 : 0;
}

int32_t RowCellCount(const HeightGrid& grid) {
  return grid.height > 1 ? grid.height - 1 : 0;
}

// The cells of a block: columns [c0, c1), rows [r0, r1).
struct BlockCells {
  int32_t c0, c1, r0, r1;
};

BlockCells CellsOf(const TerrainCache& cache, const HeightGrid& grid, int32_t index) {
  const int32_t size = cache.layoutCells;
  const int32_t bx = index % cache.blockColumns, by = index / cache.blockColumns;
  return {bx * size, std::min(bx * size + size, ColumnCellCount(grid)), by * size,
          std::min(by * size + size, RowCellCount(grid))};
}

void MeasureBlock(TerrainCache& cache, const HeightGrid& grid, int32_t index) {
  const BlockCells b = CellsOf(cache, grid, index);
  const size_t w = static_cast<size_t>(grid.width);
  int32_t low = grid.samples[static_cast<size_t>(b.r0) * w + static_cast<size_t>(b.c0)], high = low;
  for (int32_t r = b.r0; r <= b.r1; ++r) {  // the far edge's samples too
    const int32_t* row = grid.samples.data() + static_cast<size_t>(r) * w;
    for (int32_t c = b.c0; c <= b.c1; ++c) {
      low = std::min(low, row[c]);
      high = std::max(high, row[c]);
    }
  }
  cache.low[static_cast<size_t>(index)] = low;
  cache.high[static_cast<size_t>(index)] = high;
}

// Each group's lowest and highest sample, from its blocks'.
void MeasureGroups(TerrainCache& cache) {
  const int32_t g = TerrainCache::kGroupBlocks;
  for (int32_t gy = 0; gy < cache.groupRows; ++gy) {
    for (int32_t gx = 0; gx < cache.groupColumns; ++gx) {
      int32_t low = std::numeric_limits<int32_t>::max(), high = std::numeric_limits<int32_t>::min();
      for (int32_t by = gy * g; by < std::min(gy * g + g, cache.blockRows); ++by) {
        for (int32_t bx = gx * g; bx < std::min(gx * g + g, cache.blockColumns); ++bx) {
          const size_t index = static_cast<size_t>(by) * static_cast<size_t>(cache.blockColumns) + static_cast<size_t>(bx);
          low = std::min(low, cache.low[index]);
          high = std::max(high, cache.high[index]);
        }
      }
      const size_t group = static_cast<size_t>(gy) * static_cast<size_t>(cache.groupColumns) + static_cast<size_t>(gx);
      cache.groupLow[group] = low;
      cache.groupHigh[group] = high;
    }
  }
}

// The most bytes the arrays of a block of `cells` cells can take in `mode`.
size_t BlockBound(ViewMode mode, size_t cells, size_t rows) {
  const size_t vertex = 3 * sizeof(float);
  const size_t rowBytes = 2 * (rows + 1) * sizeof(uint32_t);
  switch (mode) {
    case ViewMode::Wireframe:
      return cells * kCellVertices * vertex + rowBytes;
    case ViewMode::Smooth:
      return cells * (6 * 2 * vertex + 2 * sizeof(TerrainRun)) + rowBytes;
    case ViewMode::Passable:
      return cells * 6 * 2 * vertex + rowBytes;
  }
  return 0;
}

void DropBlock(TerrainCache& cache, size_t heldSlot) {
  const int32_t index = cache.held[heldSlot];
  TerrainBlock& block = cache.blocks[static_cast<size_t>(index)];
  cache.heldBytes -= block.arrays.CapacityBytes();
  block.arrays = TerrainArrays{};
  block.current = false;
  cache.held[heldSlot] = cache.held.back();
  cache.held.pop_back();
}

// The block drawn longest ago that is not `keep` and not in the row being drawn by this paint (in
// no row being drawn, not drawn by this paint at all).
bool DropOldestBlock(TerrainCache& cache, int32_t keep) {
  size_t oldest = cache.held.size();
  for (size_t slot = 0; slot < cache.held.size(); ++slot) {
    const int32_t index = cache.held[slot];
    const TerrainBlock& block = cache.blocks[static_cast<size_t>(index)];
    if (index == keep) continue;
    if (block.lastPaint == cache.paints &&
        (cache.drawingRow < 0 || index / cache.blockColumns == cache.drawingRow)) {
      continue;
    }
    if (oldest == cache.held.size() ||
        block.lastPaint < cache.blocks[static_cast<size_t>(cache.held[oldest])].lastPaint) {
      oldest = slot;
    }
  }
  if (oldest == cache.held.size()) return false;
  DropBlock(cache, oldest);
  return true;
}

// Blocks are built on up to this many threads; what a build throws reaches the paint, which catches it.
constexpr unsigned kBuildThreads = 4;

// Every cell around grid point (column, row) goes stale in its block.
void MarkAround(TerrainCache& cache, const HeightGrid& grid, int32_t column, int32_t row) {
  const int32_t columns = ColumnCellCount(grid), rows = RowCellCount(grid);
  if (columns == 0 || rows == 0) return;
  const int32_t c0 = std::clamp(column - 1, 0, columns - 1), c1 = std::clamp(column, 0, columns - 1);
  const int32_t r0 = std::clamp(row - 1, 0, rows - 1), r1 = std::clamp(row, 0, rows - 1);
  const int32_t size = cache.layoutCells;
  for (int32_t by = r0 / size; by <= r1 / size; ++by) {
    for (int32_t bx = c0 / size; bx <= c1 / size; ++bx) {
      const int32_t index = by * cache.blockColumns + bx;
      cache.blocks[static_cast<size_t>(index)].current = false;
      MeasureBlock(cache, grid, index);
    }
  }
}

}  // namespace

void TerrainArrays::Clear() {
  positions.clear();
  colours.clear();
  runs.clear();
  rowVertices.clear();
  rowRuns.clear();
}

size_t TerrainArrays::CapacityBytes() const {
  return (positions.capacity() + colours.capacity()) * sizeof(float) + runs.capacity() * sizeof(TerrainRun) +
         (rowVertices.capacity() + rowRuns.capacity()) * sizeof(uint32_t);
}

void TerrainCache::Release() {
  laidOut = false;
  blocks = std::vector<TerrainBlock>{};
  low = std::vector<int32_t>{};
  high = std::vector<int32_t>{};
  groupLow = std::vector<int32_t>{};
  groupHigh = std::vector<int32_t>{};
  held = std::vector<int32_t>{};
  heldBytes = 0;
  sampleEdits.clear();
}

bool BuildTerrainArrays(const HeightGrid& grid, ViewMode mode, int32_t firstRow, int32_t endRow,
                        TerrainArrays& arrays, const std::vector<CellSpan>* columns) {
  arrays.Clear();
  arrays.mode = mode;
  const std::vector<CellSpan> wholeRow = {{0, ColumnCellCount(grid)}};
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

bool SyncTerrainCache(TerrainCache& cache, const HeightGrid& grid, ViewMode mode, uint64_t revision) {
  try {
    const bool sameLayout = cache.laidOut && cache.gridWidth == grid.width && cache.gridHeight == grid.height &&
                            cache.layoutCells == cache.blockCells;
    if (!sameLayout) {
      cache.Release();
      const int32_t size = std::max(cache.blockCells, 1);
      cache.layoutCells = size;
      cache.blockColumns = (ColumnCellCount(grid) + size - 1) / size;
      cache.blockRows = (RowCellCount(grid) + size - 1) / size;
      const size_t count = static_cast<size_t>(cache.blockColumns) * static_cast<size_t>(cache.blockRows);
      cache.blocks.resize(count);
      cache.low.assign(count, 0);
      cache.high.assign(count, 0);
      const int32_t g = TerrainCache::kGroupBlocks;
      cache.groupColumns = (cache.blockColumns + g - 1) / g;
      cache.groupRows = (cache.blockRows + g - 1) / g;
      const size_t groups = static_cast<size_t>(cache.groupColumns) * static_cast<size_t>(cache.groupRows);
      cache.groupLow.assign(groups, 0);
      cache.groupHigh.assign(groups, 0);
      cache.laidOut = true;
      cache.gridWidth = grid.width;
      cache.gridHeight = grid.height;
      cache.revision = revision - 1;  // everything below is measured and built afresh
    }
    // Edits of single samples, one for every revision since, spoil only the blocks around them.
    uint64_t singles = 0;
    for (const SampleEdit& edit : cache.sampleEdits) {
      singles += edit.revision > cache.revision && edit.revision <= revision;
    }
    const bool everything = !sameLayout || cache.mode != mode || !(cache.gridScale == grid.scale) ||
                            (revision != cache.revision && (revision < cache.revision ||
                                                            singles != revision - cache.revision));
    if (everything) {
      for (TerrainBlock& block : cache.blocks) block.current = false;
      // Row of blocks by row of blocks, each thread writing the entries of its own rows.
      ParallelFor(static_cast<size_t>(cache.blockRows), kBuildThreads, [&cache, &grid](size_t by) {
        const int32_t first = static_cast<int32_t>(by) * cache.blockColumns;
        for (int32_t index = first; index < first + cache.blockColumns; ++index) MeasureBlock(cache, grid, index);
      });
    } else if (revision != cache.revision) {
      for (const SampleEdit& edit : cache.sampleEdits) {
        if (edit.revision > cache.revision && edit.revision <= revision) {
          MarkAround(cache, grid, edit.column, edit.row);
        }
      }
    }
    if (everything || revision != cache.revision) MeasureGroups(cache);
    cache.sampleEdits.clear();
    cache.revision = revision;
    cache.mode = mode;
    cache.gridScale = grid.scale;
  } catch (const std::bad_alloc&) {
    cache.Release();
    return false;
  }
  return true;
}

bool BuildTerrainBlocks(TerrainCache& cache, const HeightGrid& grid, const std::vector<int32_t>& indices) {
  std::vector<int32_t> stale;
  size_t needed = 0, kept = 0;
  for (int32_t index : indices) {
    const TerrainBlock& block = cache.blocks[static_cast<size_t>(index)];
    const size_t held = block.arrays.CapacityBytes();
    kept += held;
    if (block.current) continue;
    const BlockCells b = CellsOf(cache, grid, index);
    const size_t bound = BlockBound(cache.mode, static_cast<size_t>(b.c1 - b.c0) * static_cast<size_t>(b.r1 - b.r0),
                                    static_cast<size_t>(b.r1 - b.r0));
    needed += bound > held ? bound - held : 0;
    stale.push_back(index);
  }
  if (stale.empty()) return true;
  if (kept + needed > cache.budgetBytes) return false;
  cache.drawingRow = -1;
  while (cache.heldBytes + needed > cache.budgetBytes && DropOldestBlock(cache, -1)) {
  }
  if (cache.heldBytes + needed > cache.budgetBytes) return false;
  std::vector<size_t> before(stale.size());
  for (size_t i = 0; i < stale.size(); ++i) {
    before[i] = cache.blocks[static_cast<size_t>(stale[i])].arrays.CapacityBytes();
  }
  // Each block's arrays are its own; the grid is only read.
  std::vector<char> built(stale.size(), 0);
  ParallelFor(stale.size(), kBuildThreads, [&](size_t i) {
    const BlockCells b = CellsOf(cache, grid, stale[i]);
    const std::vector<CellSpan> columns = {{b.c0, b.c1}};
    built[i] = BuildTerrainArrays(grid, cache.mode, b.r0, b.r1, cache.blocks[static_cast<size_t>(stale[i])].arrays,
                                  &columns);
  });
  bool all = true;
  for (size_t i = 0; i < stale.size(); ++i) {
    TerrainBlock& block = cache.blocks[static_cast<size_t>(stale[i])];
    block.current = built[i] != 0;
    all = all && block.current;
    const size_t now = block.arrays.CapacityBytes();
    cache.heldBytes = cache.heldBytes - before[i] + now;
    if (before[i] == 0 && now != 0) {
      cache.held.push_back(stale[i]);
    } else if (before[i] != 0 && now == 0) {
      cache.held.erase(std::find(cache.held.begin(), cache.held.end(), stale[i]));
    }
  }
  return all;
}

bool EnsureTerrainBlock(TerrainCache& cache, const HeightGrid& grid, int32_t index) {
  TerrainBlock& block = cache.blocks[static_cast<size_t>(index)];
  if (block.current) return true;
  const BlockCells b = CellsOf(cache, grid, index);
  const size_t held = block.arrays.CapacityBytes();
  const size_t needed = BlockBound(cache.mode, static_cast<size_t>(b.c1 - b.c0) * static_cast<size_t>(b.r1 - b.r0),
                                   static_cast<size_t>(b.r1 - b.r0));
  while (cache.heldBytes - held + std::max(needed, held) > cache.budgetBytes && DropOldestBlock(cache, index)) {
  }
  const std::vector<CellSpan> columns = {{b.c0, b.c1}};
  block.current = BuildTerrainArrays(grid, cache.mode, b.r0, b.r1, block.arrays, &columns);
  const size_t now = block.arrays.CapacityBytes();
  cache.heldBytes = cache.heldBytes - held + now;
  if (held == 0 && now != 0) {
    cache.held.push_back(index);
  } else if (held != 0 && now == 0) {
    cache.held.erase(std::find(cache.held.begin(), cache.held.end(), index));
  }
  return block.current;
}
