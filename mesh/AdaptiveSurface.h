#pragma once
// AdaptiveSurface: a triangulation of some of a grid's points whose surface stays within a height
// error of every sample, made by greedy insertion into a Delaunay triangulation, tile by tile, and the
// seams between the tiles thinned out where the surface does not need their points.

#include <cstdint>
#include <optional>
#include <vector>

struct HeightGrid;

// What stops the insertion: the first bound reached wins. Without either, the surface is exact.
struct AdaptiveBounds {
  std::optional<double> maxError;       // heights (world z units), at least 0
  std::optional<int64_t> maxTriangles;  // at least 1; a grid rectangle takes 2 a tile at least
  // The tiles' side in cells, at most 4096; 0 for the default (64, more with a small budget). A grid
  // of at most 4097 x 4097 samples in one tile is the plain greedy insertion, on one thread.
  int32_t tileCells = 0;
};

// Grid points are named by their sample index c + r * width. Triangles run counter-clockwise seen
// from above (x = column, y = row), as the mesh builder's top cells do; they cover the grid's
// rectangle exactly, and the rectangle's edge is cut only at the boundary lists' points, so walls
// built on those points meet the surface edge for edge.
struct AdaptiveSurface {
  int32_t width = 0;                  // samples per row
  int32_t height = 0;                 // rows
  std::vector<uint32_t> triangles;    // three sample indices per triangle, block by block
  std::vector<int32_t> frontColumns;  // vertices on row 0, ascending columns, both corners included
  std::vector<int32_t> backColumns;   // on row height - 1
  std::vector<int32_t> leftRows;      // on column 0, ascending rows
  std::vector<int32_t> rightRows;     // on column width - 1
  double largestError = 0.0;          // the largest vertical distance of a sample from the surface

  size_t TriangleCount() const { return triangles.size() / 3; }
};

// The surface of grid within bounds, on up to `threads` threads (0: the machine's); the same result at
// any thread count. A grid one sample wide or high has no triangles: its boundary lists are then the
// simplified line of its samples. Throws only std::bad_alloc.
AdaptiveSurface BuildAdaptiveSurface(const HeightGrid& grid, const AdaptiveBounds& bounds, unsigned threads);

// The sample indices the triangles and the boundary lists use, ascending, each once.
std::vector<uint32_t> SurfaceVertices(const AdaptiveSurface& surface);
