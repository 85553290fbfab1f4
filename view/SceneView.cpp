#include "view/SceneView.h"

#include <GL/gl.h>
#include <GL/glu.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <iterator>
#include <new>
#include <vector>

#include "grid/HeightGrid.h"
#include "mesh/SolidLayout.h"
#include "view/TerrainArrays.h"
#include "view/TerrainColours.h"

namespace {

// Twice the degrees of one radian: fovy = 2 * atan(h / w) in degrees, a horizontal field of 90.
constexpr double kTwiceDegreesPerRadian = 114.59155;
constexpr double kNearPlane = 0.5;
constexpr double kFarPlane = 8192.0;
// Every height is drawn this far above its value (the terrain's centring translation).
constexpr float kTerrainLift = 32.0f;

// Client-side arrays (GL 1.1): GL reads them during the call, so the storage may be refilled as
// soon as the call returns.
void PointAt(const TerrainArrays& arrays) {
  glVertexPointer(3, GL_FLOAT, 0, arrays.positions.data());
  if (!arrays.colours.empty()) glColorPointer(3, GL_FLOAT, 0, arrays.colours.data());
}

// Cell rows [first, end) of the arrays (indices into their own rows); the pointers set by PointAt.
void DrawRows(const TerrainArrays& arrays, size_t first, size_t end) {
  if (arrays.mode == ViewMode::Smooth) {
    for (uint32_t run = arrays.rowRuns[first]; run < arrays.rowRuns[end]; ++run) {
      const TerrainRun& r = arrays.runs[run];
      glDrawArrays(r.kind == TerrainRun::Kind::Quads ? GL_QUADS : GL_TRIANGLES, static_cast<GLint>(r.first),
                   static_cast<GLsizei>(r.count));
    }
    return;
  }
  const uint32_t from = arrays.rowVertices[first], to = arrays.rowVertices[end];
  if (to > from) {
    glDrawArrays(arrays.mode == ViewMode::Wireframe ? GL_LINES : GL_TRIANGLES, static_cast<GLint>(from),
                 static_cast<GLsizei>(to - from));
  }
}

// Where GL sends a point of the terrain in clip space: projection times modelview, column by column;
// and the same product of their entries' magnitudes, which bounds the terms GL's float arithmetic
// rounds on the way (in the product of the two and in the transform of a point), cancelling or not.
struct ViewClip {
  double clip[16];
  double terms[16];
};

void ViewTransform(ViewClip& view) {
  double projection[16], modelview[16];
  glGetDoublev(GL_PROJECTION_MATRIX, projection);
  glGetDoublev(GL_MODELVIEW_MATRIX, modelview);
  for (int column = 0; column < 4; ++column) {
    for (int row = 0; row < 4; ++row) {
      double sum = 0.0, terms = 0.0;
      for (int k = 0; k < 4; ++k) {
        sum += projection[k * 4 + row] * modelview[column * 4 + k];
        terms += std::fabs(projection[k * 4 + row]) * std::fabs(modelview[column * 4 + k]);
      }
      view.clip[column * 4 + row] = sum;
      view.terms[column * 4 + row] = terms;
    }
  }
}

// True when every point of the box lies beyond one and the same clip plane, so that GL would clip
// away every line and triangle made of its points: skipping them changes no pixel. Clip values are
// linear in the point, so the corners bound the whole box. Each plane's margin keeps a box whose
// points GL might place just inside: GL's float products and sums (the matrices' product, the
// point's own rounding to float, its transform) err by at most about nine times 2^-24 of the
// magnitudes of their terms in each of the two coordinates compared; the margin is 16 times. The
// far plane needs it tight: there the clip value changes by only 2 near / (far - near) for each
// unit of depth.
bool BoxOutsideView(const ViewClip& view, const double (&low)[3], const double (&high)[3]) {
  constexpr double kMargin = 16.0 * 0x1p-24;
  double planes[6][8];
  double margins[6] = {};
  for (int corner = 0; corner < 8; ++corner) {
    const double v[3] = {corner & 1 ? high[0] : low[0], corner & 2 ? high[1] : low[1],
                         corner & 4 ? high[2] : low[2]};
    double p[4], size[4];
    for (int row = 0; row < 4; ++row) {
      p[row] = view.clip[12 + row];
      size[row] = view.terms[12 + row];
      for (int k = 0; k < 3; ++k) {
        p[row] += view.clip[k * 4 + row] * v[k];
        size[row] += view.terms[k * 4 + row] * std::fabs(v[k]);
      }
    }
    for (int axis = 0; axis < 3; ++axis) {
      planes[2 * axis][corner] = p[3] + p[axis];
      planes[2 * axis + 1][corner] = p[3] - p[axis];
      const double margin = kMargin * (size[3] + size[axis]);
      margins[2 * axis] = std::max(margins[2 * axis], margin);
      margins[2 * axis + 1] = std::max(margins[2 * axis + 1], margin);
    }
  }
  for (int plane = 0; plane < 6; ++plane) {
    const double margin = margins[plane];
    if (!std::isfinite(margin)) return false;
    if (std::all_of(std::begin(planes[plane]), std::end(planes[plane]),
                    [margin](double value) { return value < -margin; })) {
      return true;
    }
  }
  return false;
}

// Whether cell rows [first, end) of the cells [c0, c1) of a row, within the heights low..high, may show.
bool RowsInView(const ViewClip& clip, double s, int32_t c0, int32_t c1, int32_t first, int32_t end,
                int32_t low, int32_t high) {
  const double xa = c0 * s, xb = c1 * s, ya = first * s, yb = end * s;
  const double boxLow[3] = {std::min(xa, xb), std::min(ya, yb), static_cast<double>(low)};
  const double boxHigh[3] = {std::max(xa, xb), std::max(ya, yb), static_cast<double>(high)};
  return !BoxOutsideView(clip, boxLow, boxHigh);
}

// The blocks of one row of blocks are drawn cell row by cell row across them all, so that the
// filled polygons reach GL in the order of the mesh: where two of them give a pixel the same depth,
// the first drawn keeps it. Wireframe lines are all of one grey, and a pixel is grey once any of its
// fragments passes the depth test, whatever the order: there each block goes in one call. Cell rows
// wholly outside the view are left out (GL would clip all of them away). Gives the cells sent.
int64_t DrawBlockRow(const TerrainCache& cache, const HeightGrid& grid, const ViewClip& clip,
                     const std::vector<int32_t>& visible) {
  const double s = static_cast<double>(grid.scale);
  const int32_t size = cache.layoutCells;
  const int32_t columnCells = grid.width > 1 ? grid.width - 1 : 0;
  const int32_t r0 = visible.front() / cache.blockColumns * size;
  const auto columnsOf = [&](int32_t index, int32_t& c0, int32_t& c1) {
    c0 = index % cache.blockColumns * size;
    c1 = std::min(c0 + size, columnCells);
  };
  const auto rowShows = [&](int32_t index, size_t row) {
    int32_t c0, c1;
    columnsOf(index, c0, c1);
    const int32_t r = r0 + static_cast<int32_t>(row);
    return RowsInView(clip, s, c0, c1, r, r + 1, cache.low[static_cast<size_t>(index)],
                      cache.high[static_cast<size_t>(index)]);
  };
  int64_t cells = 0;
  if (cache.mode == ViewMode::Wireframe || visible.size() == 1) {
    for (int32_t index : visible) {
      const TerrainArrays& arrays = cache.blocks[static_cast<size_t>(index)].arrays;
      const size_t rows = arrays.rowVertices.size() - 1;
      size_t first = 0, end = rows;
      while (first < end && !rowShows(index, first)) ++first;
      while (end > first && !rowShows(index, end - 1)) --end;
      if (first == end) continue;
      PointAt(arrays);
      DrawRows(arrays, first, end);
      int32_t c0, c1;
      columnsOf(index, c0, c1);
      cells += static_cast<int64_t>(end - first) * (c1 - c0);
    }
    return cells;
  }
  const size_t rows = cache.blocks[static_cast<size_t>(visible.front())].arrays.rowVertices.size() - 1;
  for (size_t row = 0; row < rows; ++row) {
    for (int32_t index : visible) {
      if (!rowShows(index, row)) continue;
      const TerrainArrays& arrays = cache.blocks[static_cast<size_t>(index)].arrays;
      PointAt(arrays);
      DrawRows(arrays, row, row + 1);
      int32_t c0, c1;
      columnsOf(index, c0, c1);
      cells += c1 - c0;
    }
  }
  return cells;
}

void DrawTerrainArrays(const ViewScene& scene, TerrainCache& cache) {
  const HeightGrid& grid = *scene.grid;
  cache.cellsLastDrawn = 0;
  cache.blocksLastBuilt = 0;
  cache.blocksLastDrawn = 0;
  if (scene.samplesInWork) {
    // Only what the blocks hold: without a layout for this grid there is nothing to draw.
    if (!cache.laidOut || cache.gridWidth != grid.width || cache.gridHeight != grid.height ||
        cache.mode != scene.mode) {
      return;
    }
  } else if (!SyncTerrainCache(cache, grid, scene.mode, scene.gridRevision)) {
    // Without memory for the blocks' layout the terrain is left out of this frame.
    return;
  }
  ++cache.paints;

  ViewClip clip;
  ViewTransform(clip);
  const double s = static_cast<double>(grid.scale);
  const int32_t columnCells = grid.width > 1 ? grid.width - 1 : 0;
  const int32_t rowCells = grid.height > 1 ? grid.height - 1 : 0;
  const int32_t size = cache.layoutCells;
  // The blocks in view, row of blocks after row of blocks: rowStarts[by] is where row by's begin.
  std::vector<int32_t> inView;
  std::vector<size_t> rowStarts;
  rowStarts.reserve(static_cast<size_t>(cache.blockRows) + 1);
  // A group of blocks wholly beyond one clip plane has every block beyond it: its blocks are not
  // looked at. Each group is tried once, by the first row of blocks that meets it.
  const int32_t g = TerrainCache::kGroupBlocks;
  std::vector<char> groupShows(static_cast<size_t>(cache.groupColumns));
  for (int32_t by = 0; by < cache.blockRows; ++by) {
    rowStarts.push_back(inView.size());
    const int32_t r0 = by * size, r1 = std::min(r0 + size, rowCells);
    if (by % g == 0) {
      const int32_t gy = by / g;
      const int32_t gr0 = r0, gr1 = std::min(r0 + g * size, rowCells);
      for (int32_t gx = 0; gx < cache.groupColumns; ++gx) {
        const size_t group = static_cast<size_t>(gy) * static_cast<size_t>(cache.groupColumns) + static_cast<size_t>(gx);
        const int32_t gc0 = gx * g * size, gc1 = std::min(gc0 + g * size, columnCells);
        groupShows[static_cast<size_t>(gx)] =
            RowsInView(clip, s, gc0, gc1, gr0, gr1, cache.groupLow[group], cache.groupHigh[group]);
      }
    }
    for (int32_t bx = 0; bx < cache.blockColumns; ++bx) {
      if (!groupShows[static_cast<size_t>(bx / g)]) {
        bx = (bx / g) * g + g - 1;  // on to the next group
        continue;
      }
      const int32_t index = by * cache.blockColumns + bx;
      const int32_t c0 = bx * size, c1 = std::min(c0 + size, columnCells);
      if (!RowsInView(clip, s, c0, c1, r0, r1, cache.low[static_cast<size_t>(index)],
                      cache.high[static_cast<size_t>(index)])) {
        continue;
      }
      TerrainBlock& block = cache.blocks[static_cast<size_t>(index)];
      if (scene.samplesInWork && !block.current) continue;
      inView.push_back(index);
      block.lastPaint = cache.paints;
      cache.blocksLastBuilt += !block.current;
    }
  }
  rowStarts.push_back(inView.size());
  // All of them at once on several threads when the budget holds them all; otherwise (or for
  // those that memory refused) row by row below, each row's dropping the blocks of rows drawn.
  if (!scene.samplesInWork) BuildTerrainBlocks(cache, grid, inView);

  std::vector<int32_t> visible;
  visible.reserve(static_cast<size_t>(cache.blockColumns));
  glEnableClientState(GL_VERTEX_ARRAY);
  if (cache.mode != ViewMode::Wireframe) glEnableClientState(GL_COLOR_ARRAY);
  // Row of blocks after row of blocks, in the mesh's order.
  for (int32_t by = 0; by < cache.blockRows; ++by) {
    cache.drawingRow = by;
    visible.assign(inView.begin() + static_cast<ptrdiff_t>(rowStarts[static_cast<size_t>(by)]),
                   inView.begin() + static_cast<ptrdiff_t>(rowStarts[static_cast<size_t>(by) + 1]));
    if (visible.empty()) continue;
    bool built = true;
    for (int32_t index : visible) {
      // Without memory for a block, the rest of the terrain is left out of this frame.
      if (!EnsureTerrainBlock(cache, grid, index)) {
        built = false;
        break;
      }
    }
    if (!built) break;
    cache.cellsLastDrawn += DrawBlockRow(cache, grid, clip, visible);
    cache.blocksLastDrawn += static_cast<int32_t>(visible.size());
  }
  cache.drawingRow = -1;
  glDisableClientState(GL_COLOR_ARRAY);
  glDisableClientState(GL_VERTEX_ARRAY);
}

}  // namespace

void DrawFrame(const ViewScene& scene, const std::function<void()>& drawTerrain) {
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);

  SetupCamera(scene);
  if (scene.grid) {
    glColor3fv(kWireframeGrey);
    // A stipple that keeps every pixel changes none; it puts every filled primitive through the
    // software renderer's full pipeline, where a quad is always split along the same diagonal.
    // Without it, a draw none of whose vertices needs clipping splits its quads along the other
    // one, so that a block wholly in view would shade a quad a step differently from the same quad
    // drawn in a longer batch that crosses the edge of the view.
    const bool stippled = scene.mode == ViewMode::Smooth;
    if (stippled) {
      static const std::array<GLubyte, 128> kEveryPixel = [] {
        std::array<GLubyte, 128> pattern;
        pattern.fill(0xFF);
        return pattern;
      }();
      glPolygonStipple(kEveryPixel.data());
      glEnable(GL_POLYGON_STIPPLE);
    }
    drawTerrain();
    if (stippled) glDisable(GL_POLYGON_STIPPLE);
    glFlush();
  }
  DrawFocusMarker(scene);
  DrawAxes(scene);
  glFlush();
}

void DrawTerrainBlocks(const ViewScene& scene, TerrainCache& cache) {
  try {
    DrawTerrainArrays(scene, cache);
  } catch (const std::bad_alloc&) {
    // The arrays and bands give up on their own; whatever else runs out leaves the terrain out of
    // this frame rather than end the editor.
    cache.Release();
  }
}

void SetupCamera(const ViewScene& scene) {
  // The outer size (frame and menu bar included), not the client size the viewport uses.
  const ScreenRect outer = Platform().GetWindowRect(scene.window);
  const double w = static_cast<double>(outer.right) - static_cast<double>(outer.left);
  const double h = static_cast<double>(outer.bottom) - static_cast<double>(outer.top);

  glMatrixMode(GL_MODELVIEW);
  glLoadIdentity();
  if (scene.grid) {
    // W * s, not (W - 1) * s: the grid's centre lands half a spacing off the origin.
    const HeightGrid& grid = *scene.grid;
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
  const ViewCamera& camera = scene.camera;
  glRotatef(camera.pitch + 270.0f, 1.0f, 0.0f, 0.0f);
  glRotatef(180.0f - camera.yaw, 0.0f, 0.0f, 1.0f);
  glTranslated(-camera.position.x, -camera.position.y, -camera.position.z);
}

void DrawFocusMarker(const ViewScene& scene) {
  // Seen from every side and through any hill: depth test and culling stay off for the rest of
  // the frame, the axes included.
  glDisable(GL_DEPTH_TEST);
  glDisable(GL_CULL_FACE);

  if (!scene.grid) return;
  const HeightGrid& grid = *scene.grid;
  const Vector3 p = scene.samplesInWork
                        ? Vector3(GridAlong(grid.scale, scene.focusColumn),
                                  GridAlong(grid.scale, scene.focusRow), scene.heldFocusHeight)
                        : GridPoint(grid, scene.focusColumn, scene.focusRow);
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

void DrawAxes(const ViewScene& scene) {
  if (!scene.grid) return;
  const float s = scene.grid->scale;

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
