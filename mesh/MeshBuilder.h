#pragma once
// mesh/: vectors, matrices, polygons and the builder that turns a grid into them (standard C++ only).
// BuildMesh: turns a height grid into polygons: the top surface, and for export walls and a floor.

#include "mesh/PolygonList.h"

struct HeightGrid;

// The floor of the exported solid, in world units, whatever the grid.
constexpr double kFloorLevel = -16.0;

// Top surface cell by cell (row-major; one quad when both triangles' raw normals are exactly equal,
// else two triangles), then with walls: front/back pairs per column, left/right pairs per row, floor.
PolygonChain BuildMesh(const HeightGrid& grid, bool withWalls);

// The same polygons, in the same order, into chain: whatever it held is dropped first, and its
// storage is kept, so a caller that builds again and again (the view, at every paint) allocates
// only when a grid needs more polygons than any before it.
void BuildMeshInto(const HeightGrid& grid, bool withWalls, PolygonChain& chain);

// True when the top cell with corners A, B, C, D (counter-clockwise from above) is one quad: the
// raw normals (B - A) x (C - A) and (C - A) x (D - A) are exactly equal. Otherwise it is the two
// triangles A, B, C and A, C, D.
bool TopCellIsQuad(const Vector3& a, const Vector3& b, const Vector3& c, const Vector3& d);
