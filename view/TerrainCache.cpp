// TerrainCache: the blocks of arrays kept between paints, their heights and their memory budget.
#include "view/TerrainArrays.h"

#include <algorithm>
#include <limits>
#include <new>

#include "base/ParallelLoop.h"
#include "grid/HeightGrid.h"

namespace {

// A row of n points has n - 1 cells; for 0 or 1 points the answer is 0, not -1, so such a grid
// gets no blocks.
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

// Blocks are numbered row by row, and the last of a row or column is cut at the grid's edge: with
// 100 points across and blocks of 64, block 0 has columns 0 to 64 and block 1 columns 64 to 99,
// ends excluded. There must be at least one block column, or the division is by zero.
BlockCells CellsOf(const TerrainCache& cache, const HeightGrid& grid, int32_t index) {
  const int32_t size = cache.layoutCells;
  const int32_t bx = index % cache.blockColumns, by = index / cache.blockColumns;
  return {bx * size, std::min(bx * size + size, ColumnCellCount(grid)), by * size,
          std::min(by * size + size, RowCellCount(grid))};
}

// Runs over points, not cells, ends included: 64 cells have 65 points across, and neighbouring
// blocks both count the points on their shared edge. Without that a peak on the edge could stick
// out of one block's box. Writes only the entries of `index`, which lets SyncTerrainCache call it
// from several threads.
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
      return cells * kTerrainCellVertices * vertex + rowBytes;
    case ViewMode::Smooth:
      // Six vertices with position and colour, and at most one run per cell, counted twice because
      // a vector that grows by doubling can hold nearly twice what it uses.
      return cells * (6 * 2 * vertex + 2 * sizeof(TerrainRun)) + rowBytes;
    case ViewMode::Passable:
      // For 64 x 64 cells with 4-byte floats: 4096 x 6 x 2 x 12 = 589824 bytes, plus 2 x 65 x 4 =
      // 520 for the row marks.
      return cells * 6 * 2 * vertex + rowBytes;
  }
  return 0;
}

void DropBlock(TerrainCache& cache, size_t heldSlot) {
  const int32_t index = cache.held[heldSlot];
  TerrainBlock& block = cache.blocks[static_cast<size_t>(index)];
  // Taken off before the arrays are replaced, since afterwards the old capacity is gone. A fresh
  // TerrainArrays gives the memory back where Clear would keep it.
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
    // With drawingRow 3, a block of row 2 drawn by this paint may go, but one of row 3 may not;
    // with -1 both stay.
    if (block.lastPaint == cache.paints &&
        (cache.drawingRow < 0 || index / cache.blockColumns == cache.drawingRow)) {
      continue;
    }
    if (oldest == cache.held.size() ||
        block.lastPaint < cache.blocks[static_cast<size_t>(cache.held[oldest])].lastPaint) {
      oldest = slot;
    }
  }
  // False ends the callers' loops, which would otherwise go on for ever when nothing may go.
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
  // A point touches the cells on both sides: point 64 belongs to cells 63 and 64, which with
  // blocks of 64 lie in blocks 0 and 1, so both go stale. At the grid's rim the clamp leaves the
  // one cell there is.
  const int32_t c0 = std::clamp(column - 1, 0, columns - 1), c1 = std::clamp(column, 0, columns - 1);
  const int32_t r0 = std::clamp(row - 1, 0, rows - 1), r1 = std::clamp(row, 0, rows - 1);
  const int32_t size = cache.layoutCells;
  for (int32_t by = r0 / size; by <= r1 / size; ++by) {
    for (int32_t bx = c0 / size; bx <= c1 / size; ++bx) {
      const int32_t index = by * cache.blockColumns + bx;
      cache.blocks[static_cast<size_t>(index)].current = false;
      // The sample must already hold its new height here, as the block is measured at once.
      MeasureBlock(cache, grid, index);
    }
  }
}

}  // namespace

void TerrainCache::Release() {
  laidOut = false;
  // Assigning empty vectors frees the memory, which clear would keep; this also runs after an
  // allocation failed, when the memory is wanted back.
  blocks = std::vector<TerrainBlock>{};
  low = std::vector<int32_t>{};
  high = std::vector<int32_t>{};
  groupLow = std::vector<int32_t>{};
  groupHigh = std::vector<int32_t>{};
  held = std::vector<int32_t>{};
  heldBytes = 0;
  sampleEdits.clear();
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
    // Going from revision 10 to 13 takes exactly three noted single edits, 11, 12 and 13. With
    // only two, some other change went by unnoted and the whole grid counts as changed, as it does
    // when the revision runs backwards. A scale that is NaN equals nothing and so also marks
    // everything.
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
  // `kept` is what the wanted blocks hold now, `needed` what the stale ones may grow by at most. A
  // stale index must not come twice: two threads could then fill the same arrays.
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
  // Tested first, so that nothing is dropped for a set that cannot fit even with all other blocks
  // gone.
  if (kept + needed > cache.budgetBytes) return false;
  // With no row set, DropOldestBlock spares whatever has lastPaint equal to `paints`, so the
  // wanted blocks must carry that mark already to be spared.
  cache.drawingRow = -1;
  while (cache.heldBytes + needed > cache.budgetBytes && DropOldestBlock(cache, -1)) {
  }
  if (cache.heldBytes + needed > cache.budgetBytes) return false;
  // heldBytes and held are shared, so the threads leave them alone; the sizes noted here let the
  // loop after the build settle them.
  std::vector<size_t> before(stale.size());
  for (size_t i = 0; i < stale.size(); ++i) {
    before[i] = cache.blocks[static_cast<size_t>(stale[i])].arrays.CapacityBytes();
  }
  // Each block's arrays are its own; the grid is only read.
  std::vector<char> built(stale.size(), 0);
  ParallelFor(stale.size(), kBuildThreads, [&](size_t i) {
    const BlockCells b = CellsOf(cache, grid, stale[i]);
    const std::vector<CellSpan> columns = {{b.c0, b.c1}};
    // One char per block keeps the threads' writes apart, where the packed bits of a vector<bool>
    // would share bytes.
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
  // Counts the block at the larger of its present size and its bound: with 900 held in all, 100 of
  // it here, and 300 needed, the total would be 1100, so a budget of 1000 makes another block go.
  // `index` itself is spared because `held` was read before the loop. When nothing more may go,
  // the build goes ahead over the budget.
  while (cache.heldBytes - held + std::max(needed, held) > cache.budgetBytes && DropOldestBlock(cache, index)) {
  }
  const std::vector<CellSpan> columns = {{b.c0, b.c1}};
  block.current = BuildTerrainArrays(grid, cache.mode, b.r0, b.r1, block.arrays, &columns);
  const size_t now = block.arrays.CapacityBytes();
  cache.heldBytes = cache.heldBytes - held + now;
  // Only a change between no storage and some touches the list, so a block is never in it twice.
  if (held == 0 && now != 0) {
    cache.held.push_back(index);
  } else if (held != 0 && now == 0) {
    cache.held.erase(std::find(cache.held.begin(), cache.held.end(), index));
  }
  return block.current;
}
