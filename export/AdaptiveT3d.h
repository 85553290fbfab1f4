#pragma once
// The T3D polygon list of a grid's closed solid on an adaptive surface, written on several threads.

#include <cstdint>

#include "base/ByteSink.h"

struct AdaptiveSurface;
struct HeightGrid;

// The closed solid as File > Export lays it out, on the adaptive surface, its floor at floorLevel: the
// floor polygon, the walls (one vertical quad under each pair of neighbouring boundary points: the right
// side's and the left side's from the last row to the first, then the back's and the front's from the last
// column to the first), then the surface's triangles from the last to the first; each polygon written as
// the editor's export writes one of the mesh (item "Outer", origin 0, the normal from its corners, texture
// axes x and y) with its link number from 1. Corners are the mesh builder's products, index times the float
// spacing in double. Returns false once the sink failed. Throws only std::bad_alloc.
bool WriteAdaptiveT3d(const HeightGrid& grid, const AdaptiveSurface& surface, double floorLevel,
                      ByteSink& sink, unsigned threads);

// The polygons WriteAdaptiveT3d writes: the floor, the walls and the triangles.
int64_t AdaptiveT3dPolygonCount(const AdaptiveSurface& surface);
