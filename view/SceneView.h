#pragma once
// view/: the 3D view: rendering context, frame drawing and mouse camera (the only OpenGL callers).
// SceneView: draws one frame of the 3D view: terrain, focus marker, axes.

#include <cstdint>
#include <functional>

#include "platform/WindowSystem.h"
#include "view/MouseCamera.h"
#include "view/ViewMode.h"

struct HeightGrid;
struct TerrainCache;

// What a frame shows; the caller owns all of it.
struct ViewScene {
  WindowHandle window = nullptr;     // its outer rectangle gives the field of view its shape
  const HeightGrid* grid = nullptr;  // none: the frame is cleared and nothing drawn
  int32_t focusColumn = 0;           // the grid point under the marker
  int32_t focusRow = 0;
  ViewCamera camera;
  ViewMode mode = ViewMode::Wireframe;
  // Changed by every edit of the grid: the cache rebuilds its blocks when it differs from theirs.
  uint64_t gridRevision = 0;
  // Set while long work rewrites the grid's samples, which the frame then never reads: the terrain
  // is drawn from the blocks as they were built before (a block not built then is left out), the
  // marker at heldFocusHeight, the focus's height before the work.
  bool samplesInWork = false;
  double heldFocusHeight = 0.0;
};

// One frame into the current context, flushed but not shown: cleared, the camera set up, the
// terrain drawn by `drawTerrain` in its mode's colour and stipple, then the marker and the axes.
void DrawFrame(const ViewScene& scene, const std::function<void()>& drawTerrain);
// The terrain from the cache's blocks of vertex arrays, kept between frames: built as they come
// into view, rebuilt where the grid or the mode changed.
void DrawTerrainBlocks(const ViewScene& scene, TerrainCache& cache);
void SetupCamera(const ViewScene& scene);
void DrawFocusMarker(const ViewScene& scene);
void DrawAxes(const ViewScene& scene);
