#include "tests/support/view/ImmediateTerrain.h"

#include <GL/gl.h>

#include "app/EditorState.h"
#include "app/MainWindow.h"
#include "mesh/MeshBuilder.h"
#include "view/RenderContext.h"
#include "view/SceneView.h"
#include "view/TerrainColours.h"

namespace {

void DrawWireframe(const Polygon& polygon) {
  glBegin(GL_LINE_LOOP);
  for (const Vector3& v : polygon.Vertices()) glVertex3d(v.x, v.y, v.z);
  glEnd();
}

// Runs of consecutive triangles, or of quads, share one glBegin/glEnd: GL_TRIANGLES and GL_QUADS
// draw every three or four vertices as a primitive of its own, so the pixels are those of one
// primitive per polygon, from the same vertices and colours in the same order, at a fraction of the
// begin/end pairs. Any other corner count is a GL_POLYGON of its own.
void DrawSmooth(const PolygonChain& chain, SmoothRuns runs) {
  bool begun = false;
  GLenum begunMode = GL_POLYGON;
  for (const Polygon& polygon : chain) {
    const int32_t count = polygon.vertexCount;
    const GLenum mode = count == 3 ? GL_TRIANGLES : count == 4 ? GL_QUADS : GL_POLYGON;
    const bool joins = begun && mode == begunMode && mode != GL_POLYGON && runs == SmoothRuns::Grouped;
    if (!joins) {
      if (begun) glEnd();
      glBegin(mode);
      begun = true;
      begunMode = mode;
    }
    for (const Vector3& v : polygon.Vertices()) {
      const double shade = v.z * kHeightShade;  // clamped to [0, 1] by the pipeline
      glColor3d(shade, 0.75, shade);
      glVertex3d(v.x, v.y, v.z);
    }
  }
  if (begun) glEnd();
}

void DrawPassable(const Polygon& polygon) {
  static const Vector3 kUp(0.0, 0.0, 1.0);
  glBegin(GL_POLYGON);
  // Up to 60 degrees from the horizontal is passable; a normal that is not a number is not.
  glColor3fv(kUp.Dot(polygon.normal) >= 0.5 ? kPassable : kSteep);
  for (const Vector3& v : polygon.Vertices()) glVertex3d(v.x, v.y, v.z);
  glEnd();
}

}  // namespace

void DrawTerrainImmediate(const HeightGrid& grid, ViewMode mode, SmoothRuns runs) {
  const PolygonChain chain = BuildMesh(grid, false);
  switch (mode) {
    case ViewMode::Wireframe:
      for (const Polygon& polygon : chain) DrawWireframe(polygon);
      break;
    case ViewMode::Smooth:
      DrawSmooth(chain, runs);
      break;
    case ViewMode::Passable:
      for (const Polygon& polygon : chain) DrawPassable(polygon);
      break;
  }
}

bool PaintImmediateReference(SmoothRuns runs) {
  EditorState& state = Editor();
  WrapYaw(state.camera);
  WindowSystem& platform = Platform();
  const WindowHandle window = state.mainWindow;
  DeviceHandle device = platform.BeginPaint(window);
  bool shown = MakeContextCurrent(state.renderContext, device);
  if (shown) {
    const ViewScene scene = MainWindowScene();
    DrawFrame(scene, [&] { DrawTerrainImmediate(*scene.grid, scene.mode, runs); });
    shown = PresentFrame(device);
  }
  platform.EndPaint(window);
  return shown;
}
