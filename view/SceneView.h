#pragma once
// view/: the 3D view: rendering context, frame drawing and mouse camera (the only OpenGL callers).
// PaintView: draws one frame of the 3D view: terrain, focus marker, axes.

#include "platform/WindowSystem.h"

void PaintView(WindowHandle window);
void SetupCamera();
void DrawTerrain();
void DrawFocusMarker();
void DrawAxes();

// The terrain is drawn from blocks of vertex arrays kept between paints (TerrainCache: built as they
// come into view, rebuilt where the grid or the view mode changed). With true it is drawn instead as the mesh's polygons one by one in immediate mode: the
// reference the frame tests hold the arrays' pixels to. False unless a test says otherwise.
void SetImmediateTerrainReference(bool immediate);

// In the immediate-mode reference, Smooth mode draws runs of consecutive triangles, or quads, in one
// glBegin/glEnd. With false it draws one primitive per polygon, the same vertices in the same order: the
// frame tests compare the two. True unless a test says otherwise.
void SetSmoothRunsGrouped(bool grouped);
