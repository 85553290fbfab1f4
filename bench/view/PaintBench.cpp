// Whole frames of the 3D view, drawn offscreen by OSMesa through the scripted window system, for
// grids of random heights; and the mesh build alone, to tell the CPU's share from GL's.
//
// The baseline, measured in the same run on the same renderer: a frame whose terrain is one cached
// vertex array of the grid's triangles (two a cell, positions only), drawn with one glDrawArrays
// under the same camera, culling and depth test. Each frame benchmark reports `ratio`, its frame
// rate over the baseline's for the same grid.
#include <GL/gl.h>
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "app/EditorState.h"
#include "app/MainWindow.h"
#include "mesh/MeshBuilder.h"
#include "platform/scripted/ScriptedWindowSystem.h"
#include "view/RenderContext.h"
#include "view/SceneView.h"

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
  Editor().cameraPosition = Vector3(0.0, 0.0, 256.0);
  Editor().yaw = 45.0f;
  Editor().pitch = 45.0f;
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

// One baseline frame: the paint's own set-up, camera, marker and axes around one glDrawArrays.
void PaintBaselineFrame(ScriptedWindowSystem& system, const std::vector<float>& triangles) {
  WindowHandle window = Editor().mainWindow;
  DeviceHandle device = system.BeginPaint(window);
  MakeContextCurrent(device);
  glEnable(GL_CULL_FACE);
  glCullFace(GL_BACK);
  glEnable(GL_DEPTH_TEST);
  glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
  glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
  SetupCamera();
  glColor3d(0.75, 0.75, 0.75);
  glEnableClientState(GL_VERTEX_ARRAY);
  glVertexPointer(3, GL_FLOAT, 0, triangles.data());
  glDrawArrays(GL_TRIANGLES, 0, static_cast<GLsizei>(triangles.size() / 3));
  glDisableClientState(GL_VERTEX_ARRAY);
  DrawFocusMarker();
  DrawAxes();
  glFlush();
  PresentFrame(device);
  system.EndPaint(window);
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
    Editor().yaw = turned ? 45.0f : 45.125f;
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
  Editor().pitch = -60.0f;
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

// Modes: 0 wireframe, 1 smooth, 2 passable.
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
