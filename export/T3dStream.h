#pragma once
// The T3D file of a grid's closed solid, written straight from the grid's rows, on several threads.

#include <cstdint>

#include "base/ByteSink.h"

struct HeightGrid;

// Writes the T3D polygon list of BuildMesh(grid, true), its floor at floorLevel (world units; the editor's
// is kFloorLevel), from its last polygon to its first (the order of a PolygonList that PushChain filled):
// the floor, the walls from the last made to the first, then the top cells from the last to the first, each
// with its link number; without a Polygon record per polygon or a list of the mesh.
// Memory: a few megabytes of buffers beside the grid, whatever its size. threads: 0 for the
// machine's. Returns false once the sink failed. Throws only std::bad_alloc, when even the buffers
// cannot be had.
bool WriteT3dStream(const HeightGrid& grid, double floorLevel, ByteSink& sink, unsigned threads);

// The number of polygons WriteT3dStream writes for grid, counted without making them.
int64_t T3dPolygonCount(const HeightGrid& grid, unsigned threads);

// The polygons and the bytes WriteT3dStream writes for grid, from the lengths of its numbers,
// without formatting the text.
struct T3dSize {
  int64_t polygons = 0;
  uint64_t bytes = 0;
};
T3dSize MeasureT3d(const HeightGrid& grid, double floorLevel, unsigned threads);
