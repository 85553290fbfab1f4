// Whole frames of the 3D view, drawn offscreen by OSMesa through the scripted window system, for
// grids of random heights; and the mesh build alone, to tell the CPU's share from GL's.
//
// The anchor of the drag and Enter benchmarks, measured in the same run on the same renderer and
// alternated with them round by round: a frame whose terrain is one cached vertex array, in the
// view's own layout for the mode (Wireframe's lines, Smooth's shaded runs, Passable's triangles),
// of just the cells within the far plane in front of the camera, drawn with one glDrawArrays (one
// per run in Smooth) under the same camera, culling, depth test and stipple. `ratio` is the view's
// frame rate over the anchor's.
//
// The older frame benchmarks compare with a cached array of the whole grid's triangles.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "app/EditorState.h"
#include "app/MainWindow.h"
#include "grid/GridFilters.h"
#include "mesh/MeshBuilder.h"
#include "platform/scripted/ScriptedWindowSystem.h"
#include "view/RenderContext.h"
#include "view/SceneView.h"
#include "view/TerrainArrays.h"
#include "view/TerrainColours.h"

namespace {

// One 640 x 480 main window with its context, made once for the whole run.
ScriptedWindowSystem& Surface() {
  static std::unique_ptr<ScriptedWindowSystem> system = [] {
    auto made = std::make_unique<ScriptedWindowSystem>();
    InstallWindowSystem(made.get());
    ResetEditorState();
    WindowClass windowClass;
    windowClass.className = "ScarpWorkBench";
    windowClass.style = 3;
    windowClass.procedure = MainWindowProc;
    made->RegisterWindowClass(windowClass);
    Editor().mainWindow = made->CreateMainWindow("ScarpWorkBench", "ScarpWork", {0, 0, 640, 480}, nullptr);
    return made;
  }();
  return *system;
}

// size x size samples, spacing 32, heights 0..255 as an 8-bit heightmap gives them.
void UseRandomGrid(int32_t size) {
  auto grid = HeightGrid::Create(size, size);
  grid->scale = 32.0f;
  std::mt19937 random(12345);
  std::uniform_int_distribution<int32_t> height(0, 255);
  for (int32_t& sample : grid->samples) sample = height(random);
  SetCurrentGrid(std::move(grid));
}

// The start camera: (0, 0, 256), yaw and pitch 45, the grid filling the lower part of the view.
void StartCamera() {
  Editor().camera.position = Vector3(0.0, 0.0, 256.0);
  Editor().camera.yaw = 45.0f;
  Editor().camera.pitch = 45.0f;
}

void ReportFrames(benchmark::State& state, int32_t size) {
  state.counters["fps"] =
      benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["samples"] = static_cast<double>(size) * size;
}

// The grid's triangles, A B C and A C D of every cell, as the float positions GL would be given.
std::vector<float> GridTriangles(const HeightGrid& grid) {
  std::vector<float> positions;
  positions.reserve(static_cast<size_t>(grid.width - 1) * static_cast<size_t>(grid.height - 1) * 18);
  const auto push = [&](int32_t c, int32_t r) {
    positions.push_back(static_cast<float>(c * static_cast<double>(grid.scale)));
    positions.push_back(static_cast<float>(r * static_cast<double>(grid.scale)));
    positions.push_back(static_cast<float>(grid.At(c, r)));
  };
  for (int32_t r = 0; r + 1 < grid.height; ++r) {
    for (int32_t c = 0; c + 1 < grid.width; ++c) {
      push(c, r), push(c + 1, r), push(c + 1, r + 1);
      push(c, r), push(c + 1, r + 1), push(c, r + 1);
    }
  }
  return positions;
}

// One frame as the paint makes it: its own set-up and camera, then drawTerrain, then the marker
// and the axes; the terrain alone is what the baseline and anchor frames draw their own way.
template <typename DrawTerrain>
void PaintFrameAround(ScriptedWindowSystem& system, const DrawTerrain& drawTerrain) {
  WindowHandle window = Editor().mainWindow;
  DeviceHandle device = system.BeginPaint(window);
  MakeContextCurrent(Editor().renderContext, device);
  const ViewScene scene = MainWindowScene();
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SetupCamera(scene);
  glColor3fv(kWireframeGrey);
  drawTerrain();
  DrawFocusMarker(scene);
  DrawAxes(scene);
  glFlush();
  PresentFrame(device);
  system.EndPaint(window);
}

// One baseline frame: the paint's own set-up, camera, marker and axes around one glDrawArrays.
void PaintBaselineFrame(ScriptedWindowSystem& system, const std::vector<float>& triangles) {
  PaintFrameAround(system, [&] {
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, triangles.data());
    glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 3));
    glDisableClientState(GL_VERTEX_ARRAY);
  });
}

// Baseline frames per second for the current grid and camera, timed over about half a second.
double BaselineFps(ScriptedWindowSystem& system) {
  const std::vector<float> triangles = GridTriangles(*Editor().grid);
  PaintBaselineFrame(system, triangles);  // warm
  const auto start = std::chrono::steady_clock::now();
  int32_t frames = 0;
  double elapsed = 0.0;
  while (elapsed < 0.5 || frames < 3) {
    PaintBaselineFrame(system, triangles);
    ++frames;
    elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  return frames / elapsed;
}

void ReportRatio(benchmark::State& state, ScriptedWindowSystem& system, double seconds) {
  const double fps = static_cast<double>(state.iterations()) / seconds;
  const double baseline = BaselineFps(system);
  state.counters["baseline_fps"] = baseline;
  state.counters["ratio"] = fps / baseline;
}

// The camera moving at its start position, the grid unchanged: every frame turns the yaw by one
// drag step and back, as a mouse drag does.
void BM_PaintFrameCameraMoving(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  UseRandomGrid(size);
  StartCamera();
  Editor().viewMode = static_cast<ViewMode>(state.range(1));
  system.Send(Editor().mainWindow, WM_PAINT);  // the arrays are built once, outside the timing
  bool turned = false;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    Editor().camera.yaw = turned ? 45.0f : 45.125f;
    turned = !turned;
    system.Send(Editor().mainWindow, WM_PAINT);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  StartCamera();
  ReportRatio(state, system, seconds);
  ReportFrames(state, size);
}

// A key held down: every frame follows an Enter at the focus, so the arrays are built again each time.
void BM_PaintFrameGridChanging(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  UseRandomGrid(size);
  StartCamera();
  Editor().viewMode = static_cast<ViewMode>(state.range(1));
  Editor().focusColumn = size / 2;
  Editor().focusRow = size / 2;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    system.Send(Editor().mainWindow, WM_KEYDOWN, VK_RETURN);
    system.Send(Editor().mainWindow, WM_PAINT);
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  ReportRatio(state, system, seconds);
  ReportFrames(state, size);
}

// Frames of the baseline itself, for reference.
void BM_BaselineCachedTriangles(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  UseRandomGrid(size);
  StartCamera();
  const std::vector<float> triangles = GridTriangles(*Editor().grid);
  for (auto _ : state) PaintBaselineFrame(system, triangles);
  ReportFrames(state, size);
}

void BM_PaintFrame(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  UseRandomGrid(size);
  StartCamera();
  Editor().viewMode = static_cast<ViewMode>(state.range(1));
  for (auto _ : state) {
    system.Send(Editor().mainWindow, WM_PAINT);
  }
  benchmark::DoNotOptimize(system.lastFrame.data());
  ReportFrames(state, size);
}

// The same frames with the camera turned to the sky: every vertex is still built and sent, but
// nothing is rasterised, which separates the immediate-mode traffic from the pixel filling.
void BM_PaintFrameLookingAway(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  UseRandomGrid(size);
  StartCamera();
  Editor().camera.pitch = -60.0f;
  Editor().viewMode = static_cast<ViewMode>(state.range(1));
  for (auto _ : state) {
    system.Send(Editor().mainWindow, WM_PAINT);
  }
  ReportFrames(state, size);
}

void BM_BuildMeshForView(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  Surface();
  UseRandomGrid(size);
  int64_t polygons = 0;
  for (auto _ : state) {
    PolygonChain chain = BuildMesh(*Editor().grid, false);
    polygons = static_cast<int64_t>(chain.size());
    benchmark::DoNotOptimize(chain.data());
  }
  state.counters["polygons"] = static_cast<double>(polygons);
  ReportFrames(state, size);
}

// The view's own way: one chain whose storage every build reuses, as the paints do.
void BM_BuildMeshIntoReusedChain(benchmark::State& state) {
  const auto size = static_cast<int32_t>(state.range(0));
  Surface();
  UseRandomGrid(size);
  PolygonChain chain;
  for (auto _ : state) {
    BuildMeshInto(*Editor().grid, false, chain);
    benchmark::DoNotOptimize(chain.data());
  }
  state.counters["polygons"] = static_cast<double>(chain.size());
  ReportFrames(state, size);
}


// ---------------- the far-plane anchor ----------------

// The view's own far plane and near plane (SceneView.cpp).
constexpr double kFar = 8192.0;
constexpr double kNear = 0.5;

// The grids of the drag and Enter benchmarks: made once per size (8191^2 takes a while).
void UseSharedRandomGrid(int32_t size) {
  static int32_t made = 0;
  static std::unique_ptr<HeightGrid> kept;
  if (made != size || !Editor().grid || Editor().grid->width != size) {
    Editor().grid.reset();
    kept.reset();
    auto grid = HeightGrid::Create(size, size);
    grid->scale = 32.0f;
    FillRandomWithSeed(*grid, 4242);
    kept = std::make_unique<HeightGrid>(*grid);
    SetCurrentGrid(std::move(grid));
    made = size;
  } else {
    Editor().grid->samples = kept->samples;  // the Enter benchmarks raise it
    NoteGridChanged();
  }
}

// The camera as the paint sets it up, current in the bench's context.
void CameraMatrices(ScriptedWindowSystem& system, double (&clip)[16]) {
  WindowHandle window = Editor().mainWindow;
  DeviceHandle device = system.BeginPaint(window);
  MakeContextCurrent(Editor().renderContext, device);
  SetupCamera(MainWindowScene());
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
  system.EndPaint(window);
}

// The arrays of the cells with a corner in front of the camera and within the far plane; with
// `frustum`, only those of them not wholly beyond one side of the view either: the cells that GL
// draws any pixel of.
TerrainArrays FarPlaneAnchor(ScriptedWindowSystem& system, ViewMode mode, bool frustum, int64_t& cells) {
  double clip[16];
  CameraMatrices(system, clip);
  const HeightGrid& grid = *Editor().grid;
  const double s = grid.scale;
  const auto clipRow = [&](int row, int32_t c, int32_t r) {
    return clip[row] * (c * s) + clip[4 + row] * (r * s) + clip[8 + row] * grid.At(c, r) + clip[12 + row];
  };
  const auto depth = [&](int32_t c, int32_t r) { return clipRow(3, c, r); };
  const auto outsideASide = [&](int32_t c, int32_t r) {
    const int32_t corners[4][2] = {{c, r}, {c + 1, r}, {c + 1, r + 1}, {c, r + 1}};
    for (int axis = 0; axis < 2; ++axis) {
      for (double sign : {-1.0, 1.0}) {
        bool allOut = true;
        for (const auto& k : corners) {
          allOut = allOut && clipRow(3, k[0], k[1]) + sign * clipRow(axis, k[0], k[1]) < 0.0;
        }
        if (allOut) return true;
      }
    }
    return false;
  };
  TerrainArrays anchor, row;
  anchor.mode = mode;
  cells = 0;
  std::vector<CellSpan> spans;
  for (int32_t r = 0; r + 1 < grid.height; ++r) {
    spans.clear();
    for (int32_t c = 0; c + 1 < grid.width; ++c) {
      const double d[4] = {depth(c, r), depth(c + 1, r), depth(c + 1, r + 1), depth(c, r + 1)};
      bool within = false;
      for (double w : d) within = within || (w > kNear && w < kFar);
      if (!within || (frustum && outsideASide(c, r))) continue;
      if (!spans.empty() && spans.back().end == c) {
        ++spans.back().end;
      } else {
        spans.push_back({c, c + 1});
      }
      ++cells;
    }
    if (spans.empty()) continue;
    BuildTerrainArrays(grid, mode, r, r + 1, row, &spans);
    const auto base = static_cast<uint32_t>(anchor.positions.size() / 3);
    anchor.positions.insert(anchor.positions.end(), row.positions.begin(), row.positions.end());
    anchor.colours.insert(anchor.colours.end(), row.colours.begin(), row.colours.end());
    for (TerrainRun run : row.runs) {
      run.first += base;
      // One run for the anchor where the rows' runs meet with the same kind.
      if (!anchor.runs.empty() && anchor.runs.back().kind == run.kind &&
          anchor.runs.back().first + anchor.runs.back().count == run.first) {
        anchor.runs.back().count += run.count;
      } else {
        anchor.runs.push_back(run);
      }
    }
  }
  return anchor;
}

// One anchor frame: the paint's own set-up, camera, marker and axes around the cached array.
void PaintAnchorFrame(ScriptedWindowSystem& system, const TerrainArrays& anchor, bool stippled) {
  static const std::array<GLubyte, 128> kEveryPixel = [] {
    std::array<GLubyte, 128> pattern;
    pattern.fill(0xFF);
    return pattern;
  }();
  PaintFrameAround(system, [&] {
    if (stippled) {
      glPolygonStipple(kEveryPixel.data());
      glEnable(GL_POLYGON_STIPPLE);
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glVertexPointer(3, GL_FLOAT, 0, anchor.positions.data());
    if (!anchor.colours.empty()) {
      glEnableClientState(GL_COLOR_ARRAY);
      glColorPointer(3, GL_FLOAT, 0, anchor.colours.data());
    }
    const auto vertices = static_cast<GLsizei>(anchor.positions.size() / 3);
    if (anchor.mode == ViewMode::Smooth) {
      for (const TerrainRun& run : anchor.runs) {
        glDrawArrays(run.kind == TerrainRun::Kind::Quads ? GL_QUADS : GL_TRIANGLES, static_cast<GLint>(run.first),
                     static_cast<GLsizei>(run.count));
      }
    } else {
      glDrawArrays(anchor.mode == ViewMode::Wireframe ? GL_LINES : GL_TRIANGLES, 0, vertices);
    }
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    glDisable(GL_POLYGON_STIPPLE);
    glFlush();
  });
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Sizes of the drag and Enter benchmarks, samples a side.
const std::vector<int64_t> kViewSizes = {257, 513, 1025, 2049, 4097, 8191};

// A left-button drag: every frame turns the yaw by one drag step and back. Each iteration is one
// round of frames of the view and then of the anchor (the same turns), so a load on the machine
// falls on both alike.
void BM_DragFrames(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  const auto mode = static_cast<ViewMode>(state.range(1));
  UseSharedRandomGrid(size);
  StartCamera();
  Editor().viewMode = mode;
  if (state.range(2) == 1) {
    // Low over the terrain, looking a little down: the far plane bounds the view.
    Editor().camera.position = Vector3(0.0, 0.0, 400.0);
    Editor().camera.pitch = 5.0f;
  }
  int64_t anchorCells = 0, frustumCells = 0;
  const TerrainArrays anchor = FarPlaneAnchor(system, mode, false, anchorCells);
  const TerrainArrays inView = FarPlaneAnchor(system, mode, true, frustumCells);
  const bool stippled = mode == ViewMode::Smooth;
  system.Send(Editor().mainWindow, WM_PAINT);  // the blocks in view are built once, untimed
  PaintAnchorFrame(system, anchor, stippled);
  PaintAnchorFrame(system, inView, stippled);
  constexpr int32_t kRoundFrames = 8;
  double viewSeconds = 0.0, anchorSeconds = 0.0, plainSeconds = 0.0, frustumSeconds = 0.0;
  int64_t frames = 0;
  for (auto _ : state) {
    auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kRoundFrames; ++i) {
      Editor().camera.yaw = i % 2 ? 45.0f : 45.125f;
      system.Send(Editor().mainWindow, WM_PAINT);
    }
    viewSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kRoundFrames; ++i) {
      Editor().camera.yaw = i % 2 ? 45.0f : 45.125f;
      PaintAnchorFrame(system, anchor, stippled);
    }
    anchorSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < kRoundFrames; ++i) {
      Editor().camera.yaw = i % 2 ? 45.0f : 45.125f;
      PaintAnchorFrame(system, inView, stippled);
    }
    frustumSeconds += Seconds(start);
    if (stippled) {
      start = std::chrono::steady_clock::now();
      for (int32_t i = 0; i < kRoundFrames; ++i) {
        Editor().camera.yaw = i % 2 ? 45.0f : 45.125f;
        PaintAnchorFrame(system, anchor, false);
      }
      plainSeconds += Seconds(start);
    }
    frames += kRoundFrames;
  }
  StartCamera();
  state.counters["fps"] = static_cast<double>(frames) / viewSeconds;
  state.counters["anchor_fps"] = static_cast<double>(frames) / anchorSeconds;
  state.counters["ratio"] = anchorSeconds / viewSeconds;
  // Against the anchor of the cells in the frustum alone, every one of which GL rasterises.
  state.counters["ratio_frustum"] = frustumSeconds / viewSeconds;
  state.counters["frustum_cells"] = static_cast<double>(frustumCells);
  // Smooth's anchor without the stipple: what the stipple costs the renderer.
  if (stippled) state.counters["ratio_unstippled"] = plainSeconds / viewSeconds;
  state.counters["cells_drawn"] = static_cast<double>(Editor().terrainCache.cellsLastDrawn);
  state.counters["anchor_cells"] = static_cast<double>(anchorCells);
  state.counters["held_MB"] = static_cast<double>(Editor().terrainCache.heldBytes) / (1 << 20);
}

// Enter held at the focus, in the middle of the grid in front of the start camera: each step is a
// key press and the paint that follows it. Reported as steps per second and over the keyboard's
// repeat rate of 30 a second.
void BM_EnterHeld(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  const auto mode = static_cast<ViewMode>(state.range(1));
  UseSharedRandomGrid(size);
  StartCamera();
  Editor().viewMode = mode;
  // In the middle of the start camera's view, which looks down along +x -y from above the centre.
  Editor().focusColumn = size / 2 + 4;
  Editor().focusRow = size / 2 - 4;
  system.Send(Editor().mainWindow, WM_PAINT);
  const int32_t before = Editor().grid->At(Editor().focusColumn, Editor().focusRow);
  int32_t built = 0;
  const auto start = std::chrono::steady_clock::now();
  for (auto _ : state) {
    system.Send(Editor().mainWindow, WM_KEYDOWN, VK_RETURN);
    system.Send(Editor().mainWindow, WM_PAINT);
    built = std::max(built, Editor().terrainCache.blocksLastBuilt);
  }
  const double seconds = Seconds(start);
  const double steps = static_cast<double>(state.iterations());
  state.counters["steps_per_s"] = steps / seconds;
  state.counters["ratio_to_30"] = steps / seconds / 30.0;
  state.counters["blocks_built_per_step"] = built;
  // The steps were applied: the height rose by one step (8 at spacing 32) each time.
  state.counters["raised"] = Editor().grid->At(Editor().focusColumn, Editor().focusRow) - before;
}

// The frame after a whole-grid edit (Smooth, Random, Open ...): every block stale, the heights of
// all measured again and the blocks in view built again. Low over the terrain, out to the far plane.
void BM_FrameAfterWholeGridEdit(benchmark::State& state) {
  ScriptedWindowSystem& system = Surface();
  const auto size = static_cast<int32_t>(state.range(0));
  UseSharedRandomGrid(size);
  StartCamera();
  Editor().camera.position = Vector3(0.0, 0.0, 400.0);
  Editor().camera.pitch = 5.0f;
  Editor().viewMode = static_cast<ViewMode>(state.range(1));
  system.Send(Editor().mainWindow, WM_PAINT);
  double rebuildSeconds = 0.0, keptSeconds = 0.0;
  for (auto _ : state) {
    NoteGridChanged();
    auto start = std::chrono::steady_clock::now();
    system.Send(Editor().mainWindow, WM_PAINT);
    rebuildSeconds += Seconds(start);
    start = std::chrono::steady_clock::now();
    system.Send(Editor().mainWindow, WM_PAINT);
    keptSeconds += Seconds(start);
  }
  const auto n = static_cast<double>(state.iterations());
  state.counters["rebuilt_frame_ms"] = 1e3 * rebuildSeconds / n;
  state.counters["kept_frame_ms"] = 1e3 * keptSeconds / n;
  state.counters["blocks_built"] = Editor().terrainCache.blocksLastDrawn;
  StartCamera();
}

// Modes: 0 wireframe, 1 smooth, 2 passable.
BENCHMARK(BM_FrameAfterWholeGridEdit)
    ->ArgsProduct({{2049, 8191}, {0, 1, 2}})
    ->Iterations(5)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
// Cameras: 0 the start camera, 1 low over the terrain out to the far plane.
BENCHMARK(BM_DragFrames)
    ->ArgsProduct({kViewSizes, {0, 1, 2}, {0, 1}})
    ->Iterations(6)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_EnterHeld)
    ->ArgsProduct({kViewSizes, {0, 1, 2}})
    ->MinTime(1.0)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BaselineCachedTriangles)
    ->Arg(129)
    ->Arg(257)
    ->Arg(513)
    ->Arg(1025)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PaintFrameCameraMoving)
    ->ArgsProduct({{129, 257, 513, 1025}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PaintFrameGridChanging)
    ->ArgsProduct({{129, 257, 513}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PaintFrame)
    ->ArgsProduct({{33, 129, 257, 513}, {0, 1, 2}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_PaintFrameLookingAway)
    ->ArgsProduct({{257, 513}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_BuildMeshForView)->Arg(33)->Arg(129)->Arg(257)->Arg(513)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMeshIntoReusedChain)->Arg(33)->Arg(129)->Arg(257)->Arg(513)->Unit(benchmark::kMillisecond);

}  // namespace
