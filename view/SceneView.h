#pragma once
// view/: the 3D view: rendering context, frame drawing and mouse camera (the only OpenGL callers).
// PaintView: draws one frame of the 3D view: terrain, focus marker, axes.

#include "platform/WindowSystem.h"

void PaintView(WindowHandle window);
void SetupCamera();
void DrawTerrain();
void DrawFocusMarker();
void DrawAxes();

// Smooth mode draws runs of consecutive triangles, or quads, in one glBegin/glEnd. With false it
// draws one primitive per polygon, the same vertices in the same order: the frame tests compare
// the two. True unless a test says otherwise.
void SetSmoothRunsGrouped(bool grouped);
