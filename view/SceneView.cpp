#include "view/SceneView.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <limits>
#include <new>
#include <vector>

#include "app/EditorState.h"
#include "mesh/MeshBuilder.h"
#include "view/RenderContext.h"
#include "view/TerrainArrays.h"

namespace {

// Twice the degrees of one radian: fovy = 2 * atan(h / w) in degrees, a horizontal field of 90.
constexpr double kTwiceDegreesPerRadian = 114.59155;
constexpr double kNearPlane = 0.5;
constexpr double kFarPlane = 8192.0;
// Every height is drawn this far above its value (the terrain's centring translation).
constexpr float kTerrainLift = 32.0f;
// Smooth shading: red and blue follow the height, 0 at height 0 and full at 256.
constexpr double kHeightShade = 1.0 / 256.0;

void DrawWireframe(const Polygon& polygon) {
  glBegin(GL_LINE_LOOP);
  for (const Vector3& v : polygon.Vertices()) glVertex3d(v.x, v.y, v.z);
  glEnd();
}

// Only the frame tests turn it off, to draw one primitive per polygon for comparison.
bool smoothRunsGrouped = true;

// Runs of consecutive triangles, or of quads, share one glBegin/glEnd: GL_TRIANGLES and GL_QUADS
// draw every three or four vertices as a primitive of its own, so the pixels are those of one
// primitive per polygon, from the same vertices and colours in the same order, at a fraction of the
// begin/end pairs. Any other corner count is a GL_POLYGON of its own.
void DrawSmooth(const PolygonChain& chain) {
  bool begun = false;
  GLenum begunMode = GL_POLYGON;
  for (const Polygon& polygon : chain) {
    const int32_t count = polygon.vertexCount;
    const GLenum mode = count == 3 ? GL_TRIANGLES : count == 4 ? GL_QUADS : GL_POLYGON;
    const bool joins = begun && mode == begunMode && mode != GL_POLYGON && smoothRunsGrouped;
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
  const double upness = kUp.Dot(polygon.normal);
  if (upness >= 0.5) {
    glColor3d(0.0, 0.75, 0.0);
  } else {
    glColor3d(1.0, 0.0, 1.0);
  }
  for (const Vector3& v : polygon.Vertices()) glVertex3d(v.x, v.y, v.z);
  glEnd();
}

// Only the frame tests turn it on: the polygons of BuildMesh sent one by one in immediate mode,
// the drawing that the arrays must match pixel for pixel.
bool immediateReference = false;

void DrawTerrainImmediate(const HeightGrid& grid, ViewMode mode) {
  const PolygonChain chain = BuildMesh(grid, false);
  switch (mode) {
    case ViewMode::Wireframe:
      for (const Polygon& polygon : chain) DrawWireframe(polygon);
      break;
    case ViewMode::Smooth:
      DrawSmooth(chain);
      break;
    case ViewMode::Passable:
      for (const Polygon& polygon : chain) DrawPassable(polygon);
      break;
  }
}

// Client-side arrays (GL 1.1): GL reads them during the call, so the storage may be refilled as
// soon as the call returns.
void DrawArrays(const TerrainArrays& arrays) {
  if (arrays.positions.empty()) return;
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, arrays.positions.data());
  if (!arrays.colours.empty()) {
    glEnableClientState(GL_COLOR_ARRAY);
    glColorPointer(3, GL_FLOAT, 0, arrays.colours.data());
  }
  const auto vertices = static_cast<GLsizei>(arrays.positions.size() / 3);
  switch (arrays.mode) {
    case ViewMode::Wireframe:
      glDrawArrays(GL_LINES, 0, vertices);
      break;
    case ViewMode::Smooth:
      for (const TerrainRun& run : arrays.runs) {
        const GLenum primitive = run.kind == TerrainRun::Kind::Quads ? GL_QUADS : GL_TRIANGLES;
        glDrawArrays(primitive, static_cast<GLint>(run.first), static_cast<GLsizei>(run.count));
      }
      break;
    case ViewMode::Passable:
      glDrawArrays(GL_TRIANGLES, 0, vertices);
      break;
  }
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

// Storage left by a much bigger grid than the current one is released rather than kept for good.
void GiveBackSpareStorage(TerrainArrays& arrays, size_t needed) {
  if (arrays.CapacityBytes() / 4 > needed) arrays = TerrainArrays{};
}

// Projection times modelview, column by column: where GL sends a point of the terrain in clip space.
void ViewTransform(double (&clip)[16]) {
  double projection[16], modelview[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0.0;
      for (int k = 0; k < 4; ++k) sum += projection[k * 4 + row] * modelview[column * 4 + k];
      clip[column * 4 + row] = sum;
    }
  }
}

// True when every point of the box lies beyond one and the same clip plane, so that GL would clip
// away every line and triangle made of its points: skipping them changes no pixel. Clip values are
// linear in the point, so the corners bound the whole box; the margin, far above float's rounding
// in GL's own transform, keeps a box whose points GL might place just inside.
bool BoxOutsideView(const double (&clip)[16], const double (&low)[3], const double (&high)[3]) {
  double planes[6][8];
  double magnitude = 0.0;
  for (int corner = 0; corner < 8; ++corner) {
    const double v[3] = {corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1],
                         corner & 4 ? high[2] : low[2]};
    double p[4], size = 0.0;
    for (int row = 0; row < 4; ++row) {
      p[row] = clip[12 + row];
      size += std::fabs(clip[12 + row]);
      for (int k = 0; k < 3; ++k) {
        p[row] += clip[k * 4 + row] * v[k];
        size += std::fabs(clip[k * 4 + row] * v[k]);
      }
    }
    magnitude = std::max(magnitude, size);
    for (int axis = 0; axis < 3; ++axis) {
      planes[2 * axis][corner] = p[3] + p[axis];
      planes[2 * axis + 1][corner] = p[3] - p[axis];
    }
  }
  if (!std::isfinite(magnitude)) return false;
  const double margin = 1e-4 * magnitude;
  for (const auto& plane : planes) {
    if (std::all_of(std::begin(plane), std::end(plane), [margin](double value) { return value < -margin; })) {
      return true;
    }
  }
  return false;
}

// The spans of cells of rows [first, end) whose blocks may show; all of them without block heights.
void VisibleSpans(const HeightGrid& grid, const TerrainBlockHeights* blocks, const double (&clip)[16],
                  int32_t first, int32_t end, std::vector<CellSpan>& spans) {
  spans.clear();
  const int32_t columnCells = grid.width > 1 ? grid.width - 1 : 0;
  if (!blocks) {
    spans.push_back({0, columnCells});
    return;
  }
  const int32_t size = blocks->blockCells;
  const int32_t firstBlockRow = first / size, lastBlockRow = (end - 1) / size;
  const double s = static_cast<double>(grid.scale);
  for (int32_t bx = 0; bx < blocks->blockColumns; ++bx) {
    const int32_t c0 = bx * size, c1 = std::min(c0 + size, columnCells);
    int32_t low = std::numeric_limits<int32_t>::max(), high = std::numeric_limits<int32_t>::min();
    for (int32_t by = firstBlockRow; by <= lastBlockRow; ++by) {
      const size_t index =
          static_cast<size_t>(by) * static_cast<size_t>(blocks->blockColumns) + static_cast<size_t>(bx);
      low = std::min(low, blocks->low[index]);
      high = std::max(high, blocks->high[index]);
    }
    const double xa = c0 * s, xb = c1 * s, ya = first * s, yb = end * s;
    const double boxLow[3] = {std::min(xa, xb), std::min(ya, yb), static_cast<double>(low)};
    const double boxHigh[3] = {std::max(xa, xb), std::max(ya, yb), static_cast<double>(high)};
    if (BoxOutsideView(clip, boxLow, boxHigh)) continue;
    if (!spans.empty() && spans.back().end == c0) {
      spans.back().end = c1;
    } else {
      spans.push_back({c0, c1});
    }
  }
}

void DrawTerrainArrays(EditorState& state) {
  const HeightGrid& grid = *state.grid;
  TerrainCache& cache = state.terrainCache;
  const int32_t cellRows = grid.height > 1 ? grid.height - 1 : 0;
  const bool current = cache.layout != TerrainCache::Layout::None && cache.revision == state.gridRevision &&
                       cache.mode == state.viewMode;
  if (!current) {
    cache.blocksMeasured = false;
    cache.revision = state.gridRevision;
    cache.mode = state.viewMode;
    cache.layout = TerrainCache::Layout::Bands;
    const size_t whole = TerrainArrayBound(grid, state.viewMode, cellRows);
    if (whole <= cache.wholeBudget) {
      GiveBackSpareStorage(cache.arrays, whole);
      // Memory that runs out here leaves the bands, which need far less.
      if (BuildTerrainArrays(grid, state.viewMode, 0, cellRows, cache.arrays)) {
        cache.layout = TerrainCache::Layout::Whole;
      }
    }
  }
  if (cache.layout == TerrainCache::Layout::Whole) {
    DrawArrays(cache.arrays);
    cache.cellsLastDrawn = int64_t{cellRows} * (grid.width > 1 ? grid.width - 1 : 0);
    return;
  }
  // Band after band in row order, so the polygons reach GL in the order of the whole arrays.
  const size_t rowBytes = std::max<size_t>(TerrainArrayBound(grid, state.viewMode, 1), 1);
  const int32_t bandRows = static_cast<int32_t>(
      std::clamp<size_t>(cache.bandBytes / rowBytes, 1, static_cast<size_t>(cellRows) + 1));
  GiveBackSpareStorage(cache.arrays, rowBytes * static_cast<size_t>(bandRows));
  if (!cache.blocksMeasured || cache.blocks.blockCells != cache.blockCells) {
    // Without memory for them every block is drawn.
    cache.blocksMeasured = MeasureTerrainBlocks(grid, cache.blockCells, cache.blocks);
  }
  double clip[16];
  ViewTransform(clip);
  std::vector<CellSpan> spans;
  cache.cellsLastDrawn = 0;
  for (int32_t first = 0; first < cellRows; first += bandRows) {
    const int32_t end = first + std::min(bandRows, cellRows - first);
    VisibleSpans(grid, cache.blocksMeasured ? &cache.blocks : nullptr, clip, first, end, spans);
    if (spans.empty()) continue;
    // Without memory even for a band, the rest of the terrain is left out of this frame.
    if (!BuildTerrainArrays(grid, state.viewMode, first, end, cache.arrays, &spans)) break;
    DrawArrays(cache.arrays);
    for (const CellSpan& span : spans) cache.cellsLastDrawn += int64_t{end - first} * (span.end - span.first);
  }
}

}  // namespace

void PaintView(WindowHandle window) {
  EditorState& state = Editor();
  // One step only: 725 becomes 365 now and 5 at the next paint. The keyboard reads the yaw as
  // this leaves it.
  if (state.yaw >= 360.0f) {
    state.yaw = state.yaw - 360.0f;
  } else if (state.yaw < 0.0f) {
    state.yaw = state.yaw + 360.0f;
  }

  WindowSystem& platform = Platform();
  DeviceHandle device = platform.BeginPaint(window);
  if (!MakeContextCurrent(device)) {
    platform.EndPaint(window);
    return;
  }

  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  SetupCamera();
  DrawTerrain();
  DrawFocusMarker();
  DrawAxes();
  glFlush();

  PresentFrame(device);
  platform.EndPaint(window);
}

void SetupCamera() {
  const EditorState& state = Editor();

  // The outer size (frame and menu bar included), not the client size the viewport uses.
  const ScreenRect outer = Platform().GetWindowRect(state.mainWindow);
  const double w = static_cast<double>(outer.right) - static_cast<double>(outer.left);
  const double h = static_cast<double>(outer.bottom) - static_cast<double>(outer.top);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (state.grid) {
    // W * s, not (W - 1) * s: the grid's centre lands half a spacing off the origin.
    const HeightGrid& grid = *state.grid;
    const float halfWidth = (static_cast<float>(grid.width) * grid.scale) / 2.0f;
    const float halfHeight = (static_cast<float>(grid.height) * grid.scale) / 2.0f;
    glTranslatef(-halfWidth, -halfHeight, kTerrainLift);
  }

  // The camera lives in the projection matrix, so the axes can draw under an identity modelview.
  // A degenerate window (w or h of 0) gives a field or aspect of 0 or infinity, which
  // gluPerspective leaves out; the rotations and translation still apply.
  glMatrixMode(GL_PROJECTION);
  glLoadIdentity();
  gluPerspective(std::atan(h / w) * kTwiceDegreesPerRadian, w / h, kNearPlane, kFarPlane);
  glRotatef(state.pitch + 270.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(180.0f - state.yaw, 0.0f, 0.0f, 1.0f);
  glTranslated(-state.cameraPosition.x, -state.cameraPosition.y, -state.cameraPosition.z);
}

void DrawTerrain() {
  EditorState& state = Editor();
  if (!state.grid) return;

  glColor3d(0.75, 0.75, 0.75);
  if (immediateReference) {
    DrawTerrainImmediate(*state.grid, state.viewMode);
  } else {
    try {
      DrawTerrainArrays(state);
    } catch (const std::bad_alloc&) {
      // The arrays and bands give up on their own; whatever else runs out leaves the terrain out
      // of this frame rather than end the editor.
      state.terrainCache.Release();
    }
  }
  glFlush();
}

void SetImmediateTerrainReference(bool immediate) {
  immediateReference = immediate;
}

void SetSmoothRunsGrouped(bool grouped) {
  smoothRunsGrouped = grouped;
}

void DrawFocusMarker() {
  // Seen from every side and through any hill: depth test and culling stay off for the rest of
  // the frame, the axes included.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);

  const EditorState& state = Editor();
  if (!state.grid) return;
  const HeightGrid& grid = *state.grid;
  const Vector3 p = grid.VertexPosition(state.focusColumn, state.focusRow);
  const double s = grid.scale;
  const double half = s / 2.0;

  // Two crossed upright fins, each a short wide triangle (height s) and a tall narrow one (2s).
  glColor3d(1.0, 0.0, 0.0);
  glBegin(GL_TRIANGLES);
  glVertex3d(p.x, p.y, p.z);
  glVertex3d(p.x - half, p.y, p.z + s);
  glVertex3d(p.x + half, p.y, p.z + s);

  glVertex3d(p.x, p.y, p.z);
  glVertex3d(p.x, p.y - half, p.z + s);
  glVertex3d(p.x, p.y + half, p.z + s);

  glVertex3d(p.x, p.y, p.z);
  glVertex3d(p.x - half, p.y, p.z + 2.0 * s);
  glVertex3d(p.x + half, p.y, p.z + 2.0 * s);

  glVertex3d(p.x, p.y, p.z);
  glVertex3d(p.x, p.y - half, p.z + 2.0 * s);
  glVertex3d(p.x, p.y + half, p.z + 2.0 * s);
  glEnd();
}

void DrawAxes() {
  const EditorState& state = Editor();
  if (!state.grid) return;
  const float s = state.grid->scale;

  // Under the camera alone, without the terrain's centring: from the world origin.
  glMatrixMode(GL_MODELVIEW);
  glPushMatrix();
  glLoadIdentity();
  glColor3d(0.75, 0.0, 0.0);
  glBegin(GL_LINES);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(s, 0.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, s, 0.0f);
  glVertex3f(0.0f, 0.0f, 0.0f);
  glVertex3f(0.0f, 0.0f, s);
  glEnd();
  glPopMatrix();
}
