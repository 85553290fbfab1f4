#pragma once
// TerrainArrays: the grid's top surface as vertex arrays for one view mode, for a rectangle of cells.
// Built without GL (the drawing is SceneView's); the frames it gives are those of the polygons that
// BuildMesh makes, drawn one primitive at a time.
// TerrainCache (TerrainCache.cpp): the view's arrays between paints, in square blocks of cells built
// as they come into view, within a memory budget.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "view/ViewMode.h"

struct HeightGrid;

// Consecutive polygons of one kind, drawn with one call: `count` vertices from vertex `first`.
struct TerrainRun {
  enum class Kind : uint8_t { Triangles, Quads };
  Kind kind = Kind::Triangles;
  uint32_t first = 0;
  uint32_t count = 0;
};

// Every polygon has vertices of its own, none shared through indices: with shared, indexed
// vertices the software rasteriser shades a few pixels a step differently from immediate mode.
struct TerrainArrays {
  ViewMode mode{};
  // World units, x y z per vertex, as float: what GL makes of the double corners of the polygons.
  // Wireframe: two per edge, every outline edge by edge from each corner to the next (the segments
  // of its line loop). Smooth: the corners of every polygon, in runs. Passable: three per triangle,
  // a quad as the fan A B C, A C D that a four-cornered GL_POLYGON is filled as.
  std::vector<float> positions;
  // r g b per vertex, unclamped (the pipeline clamps): Smooth's height shade, Passable's slope colour.
  // Empty in Wireframe, which draws everything in one grey.
  std::vector<float> colours;
  std::vector<TerrainRun> runs;  // Smooth only; no run goes on from one cell row to the next
  // Where each cell row begins, and after the last the end: its first vertex, and in Smooth its
  // first run. One entry per row built, plus one.
  std::vector<uint32_t> rowVertices;
  std::vector<uint32_t> rowRuns;

  void Clear();
  size_t CapacityBytes() const;
};

// Vertices a cell can need at most: two triangles, or six outline edges.
constexpr size_t kTerrainCellVertices = 12;

// Cells [first, end) of a row.
struct CellSpan {
  int32_t first = 0;
  int32_t end = 0;
};

// Fills `arrays` with the cells of rows [firstRow, endRow) (0 <= firstRow <= endRow <= height - 1),
// in BuildMesh's order; with `columns`, only the cells of those spans of each row (ascending, apart),
// so the polygons kept stay in that order. What it held is dropped; its storage is kept. False when
// memory ran out: the arrays are then empty and their storage released.
bool BuildTerrainArrays(const HeightGrid& grid, ViewMode mode, int32_t firstRow, int32_t endRow,
                        TerrainArrays& arrays, const std::vector<CellSpan>* columns = nullptr);

// One block of the cache: the arrays of its cells, while `current`.
struct TerrainBlock {
  TerrainArrays arrays;
  bool current = false;  // built from the grid and mode as they now are
  uint64_t lastPaint = 0;  // the paint that last drew it
};

// A grid point whose height an edit changed on its own (NoteSampleChanged): only the blocks of the
// cells around it go stale, when `revision` is the grid revision that edit made.
struct SampleEdit {
  uint64_t revision = 0;
  int32_t column = 0;
  int32_t row = 0;
};

struct TerrainCache {
  // Blocks of blockCells x blockCells cells, row of blocks after row of blocks (the last ones of a
  // row or column smaller).
  int32_t blockCells = 64;
  // The blocks' storage stays under this, whatever the grid: blocks not drawn lately make room.
  size_t budgetBytes = size_t{256} << 20;

  // What the blocks were laid out and built for.
  bool laidOut = false;
  uint64_t revision = 0;  // EditorState::gridRevision
  ViewMode mode{};
  int32_t gridWidth = 0, gridHeight = 0;
  float gridScale = 0.0f;
  int32_t blockColumns = 0, blockRows = 0;
  int32_t layoutCells = 0;  // blockCells when laid out
  std::vector<TerrainBlock> blocks;
  // The lowest and highest sample of each block, its edge samples included: they bound its box.
  std::vector<int32_t> low, high;
  // The same for groups of kGroupBlocks x kGroupBlocks blocks, so that a paint can pass over a
  // group wholly out of view without looking at its blocks.
  static constexpr int32_t kGroupBlocks = 8;
  int32_t groupColumns = 0, groupRows = 0;
  std::vector<int32_t> groupLow, groupHigh;
  std::vector<int32_t> held;  // blocks with storage
  size_t heldBytes = 0;
  uint64_t paints = 0;       // counted by the paints that draw blocks
  int32_t drawingRow = -1;   // the row of blocks being drawn

  // Single samples edited since the blocks were last brought up to date.
  std::vector<SampleEdit> sampleEdits;

  // What the last paint did.
  int64_t cellsLastDrawn = 0;
  int32_t blocksLastBuilt = 0;
  int32_t blocksLastDrawn = 0;

  // Gives back every block's storage; the next paint lays them out and builds them again.
  void Release();
};

// Brings the blocks up to date with the grid: stale where the grid changed since, the heights of
// those blocks measured again. False when memory ran out (the cache is then released).
bool SyncTerrainCache(TerrainCache& cache, const HeightGrid& grid, ViewMode mode, uint64_t revision);

// Builds the blocks of `indices` that are not current, on several threads, when the budget holds
// all of them (the storage of blocks not drawn by this paint goes first). False when it does not,
// or memory ran out for one of them: those not built are then left stale.
bool BuildTerrainBlocks(TerrainCache& cache, const HeightGrid& grid, const std::vector<int32_t>& indices);

// Builds block `index` if it is not current. While the budget calls for it, the storage of other
// blocks goes first, those drawn longest ago first; the blocks of row `drawingRow` drawn by this
// paint (`paints`) are kept. False when memory ran out: the block is then left without storage.
bool EnsureTerrainBlock(TerrainCache& cache, const HeightGrid& grid, int32_t index);
