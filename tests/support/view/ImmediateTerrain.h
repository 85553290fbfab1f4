#pragma once
// The reference drawing of the terrain that the view's block arrays are held to pixel for pixel:
// the polygons of BuildMesh sent one by one in immediate mode.

#include "view/ViewMode.h"

struct HeightGrid;

// Smooth mode sends runs of consecutive triangles, or quads, in one glBegin/glEnd; OnePerPolygon
// sends the same vertices in the same order one primitive per polygon, for the tests to compare.
enum class SmoothRuns { Grouped, OnePerPolygon };

void DrawTerrainImmediate(const HeightGrid& grid, ViewMode mode, SmoothRuns runs = SmoothRuns::Grouped);

// One paint of the editor's main window as its own paint makes it (the yaw's wrap, the frame,
// shown), with the terrain drawn by DrawTerrainImmediate. False when the context could not be made
// current or the frame not shown.
bool PaintImmediateReference(SmoothRuns runs = SmoothRuns::Grouped);
