#pragma once
// mesh/: the solid's geometry: its layout, polygons, the mesh builder, the adaptive surface (standard
// C++ only).
// BuildMesh: a height grid's closed solid (or only its top surface) as a chain of polygon records.

#include "mesh/PolygonList.h"
#include "mesh/SolidLayout.h"

// The solid's polygons in solid order (SolidLayout): the top cell by cell, row by row (one quad
// when both triangles' raw normals are exactly equal, else two triangles), then with walls the front
// and back pair of each column, the left and right pair of each row, and the floor.
PolygonChain BuildMesh(const HeightGrid& grid, bool withWalls);

// The same polygons, in the same order, into chain: whatever it held is dropped first, and its
// storage is kept, so a caller that builds again and again allocates only when a grid needs more
// polygons than any before it.
void BuildMeshInto(const HeightGrid& grid, bool withWalls, PolygonChain& chain);
