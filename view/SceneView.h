#pragma once
// PaintView: draws one frame of the 3D view: terrain, focus marker, axes.

#include "platform/WindowSystem.h"

void PaintView(WindowHandle window);
void SetupCamera();
void DrawTerrain();
void DrawFocusMarker();
void DrawAxes();
