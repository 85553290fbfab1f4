#include "view/SceneView.h"

void PaintView(WindowHandle) {}
void SetupCamera() {}
void DrawTerrain() {}
void DrawFocusMarker() {}
void DrawAxes() {}
