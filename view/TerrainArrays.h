#pragma once
// TerrainArrays: the grid's top surface as vertex arrays for one view mode, for a band of cell rows.
// Built without GL (the drawing is SceneView's); the frames it gives are those of the polygons that
// BuildMesh makes, drawn one primitive at a time.

#include <cstddef>
#include <cstdint>
#include <vector>

struct HeightGrid;
enum class ViewMode : int32_t;  // app/EditorState.h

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
  std::vector<TerrainRun> runs;  // Smooth only

  void Clear();
  size_t CapacityBytes() const;
};

// The most bytes the arrays of `rows` cell rows of the grid can take in `mode` (every cell split in
// two triangles, no two of them in one run).
size_t TerrainArrayBound(const HeightGrid& grid, ViewMode mode, int64_t rows);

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

// The lowest and highest sample of each block of blockCells x blockCells cells (its edge samples
// included), row of blocks after row of blocks; false when memory ran out.
struct TerrainBlockHeights {
  int32_t blockCells = 0;
  int32_t blockColumns = 0;  // blocks per row of blocks
  std::vector<int32_t> low;
  std::vector<int32_t> high;
};
bool MeasureTerrainBlocks(const HeightGrid& grid, int32_t blockCells, TerrainBlockHeights& blocks);

// The view's arrays between paints: the whole grid's, while the grid and the mode stay as they were
// built for, or the buffer that bands of rows are built into in turn.
struct TerrainCache {
  enum class Layout : uint8_t { None, Whole, Bands };
  Layout layout = Layout::None;
  uint64_t revision = 0;  // EditorState::gridRevision when built
  ViewMode mode{};
  TerrainArrays arrays;
  // A grid whose arrays would take more than wholeBudget is drawn in bands of rows of about
  // bandBytes each, built into the same storage frame after frame.
  size_t wholeBudget = size_t{1} << 30;
  size_t bandBytes = size_t{16} << 20;
  // Bands skip the blocks of cells that lie wholly outside the view: their heights, measured for
  // `revision`, bound each block's box.
  int32_t blockCells = 64;
  TerrainBlockHeights blocks;
  bool blocksMeasured = false;
  int64_t cellsLastDrawn = 0;  // by the last paint, all of them for whole arrays

  // Gives back the arrays' and the blocks' storage; the next paint builds them again.
  void Release();
};
