// Whole frames of the 3D view, drawn offscreen by OSMesa through the scripted window system, for
// grids of random heights; and the mesh build alone, to tell the CPU's share from GL's.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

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
