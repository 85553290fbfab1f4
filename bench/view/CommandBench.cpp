// The editor's whole-grid commands on a 1025^2 grid beside `cp` of the same grid's file, the
// baseline, in the same run: Smooth, Sharpen, Random, Open and Save as the menu runs them.
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "app/EditorState.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/GridCommands.h"
#include "grid/GridFile.h"
#include "grid/GridFilters.h"
#include "platform/scripted/ScriptedWindowSystem.h"
#include "tests/support/TemporaryFolder.h"

namespace {

constexpr int32_t kSide = 1025;

// The state the benchmarks share: a window system installed for the commands, a scratch folder,
// and one random grid that is both on disk and current in the editor.
struct CommandScene {
  CommandScene() {
    InstallWindowSystem(&system);
    ResetEditorState();
    gridFile = directory.PathOf("grid.scg");
    auto grid = HeightGrid::Create(kSide, kSide);
    // The fixed seed gives the same heights on every run, so timings can be compared between runs.
    FillRandomWithSeed(*grid, 7);
    grid->path = gridFile;
    WriteGridFile(*grid, gridFile);
    // This comes last because the move empties grid, which the path and the file write above still
    // need.
    SetCurrentGrid(std::move(grid));
  }
  // Uninstalls the window system before the member it points to is destroyed.
  ~CommandScene() { InstallWindowSystem(nullptr); }
  ScriptedWindowSystem system;
  TemporaryFolder directory;
  std::string gridFile;
};

// Built on the first call and kept until exit, so edits made by one benchmark carry over to the
// next.
CommandScene& Scene() {
  static CommandScene scene;
  return scene;
}

// Every benchmark counts the grid file's size per iteration, so a command's bytes per second
// compare directly with those of cp.
void Report(benchmark::State& state) {
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) *
                          static_cast<int64_t>(std::filesystem::file_size(Scene().gridFile)));
}

void BM_CopyGridFileWithCp(benchmark::State& state) {
  const std::string command = "cp '" + Scene().gridFile + "' '" + Scene().directory.PathOf("copy.scg") + "'";
  for (auto _ : state) {
    if (std::system(command.c_str()) != 0) state.SkipWithError("cp failed");
  }
  Report(state);
}

void BM_SmoothCommand(benchmark::State& state) {
  // Builds the scene before the loop, keeping its cost out of the timing.
  Scene();
  for (auto _ : state) SmoothCommand();
  Report(state);
}

void BM_SharpenCommand(benchmark::State& state) {
  Scene();
  for (auto _ : state) SharpenCommand();
  Report(state);
}

void BM_RandomCommand(benchmark::State& state) {
  Scene();
  for (auto _ : state) RandomCommand();
  Report(state);
}

void BM_OpenCommand(benchmark::State& state) {
  CommandScene& scene = Scene();
  for (auto _ : state) {
    if (!OpenGridPath(scene.gridFile)) state.SkipWithError("open failed");
  }
  Report(state);
}

// Save to the grid's own path: a temporary beside it, flushed to disk, renamed over it.
void BM_SaveCommand(benchmark::State& state) {
  CommandScene& scene = Scene();
  Editor().grid->path = scene.gridFile;
  for (auto _ : state) SaveCommand();
  // Failure is read from the message boxes recorded, once after the loop.
  if (!scene.system.messageBoxes.empty()) state.SkipWithError("save failed");
  Report(state);
}

// Real time is needed here because cp works in a child process, which this process's CPU time
// would miss.
BENCHMARK(BM_CopyGridFileWithCp)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SmoothCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SharpenCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RandomCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_OpenCommand)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_SaveCommand)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
