// The grid file and the 3 x 3 filter on grids of 17^2 to 1025^2 samples.

#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <system_error>

#include "grid/GridFile.h"
#include "grid/GridFilters.h"
#include "grid/HeightGrid.h"

namespace {

// Random heights 0..127: among them 10 and 13, the line feeds and carriage returns that the
// stored form has to double or undo.
HeightGrid TerrainGrid(int32_t side) {
  HeightGrid grid(side, side);
  FillRandomWithSeed(grid, 7);
  return grid;
}

// A scratch directory for the benchmark files, removed when the run ends.
class ScratchDirectory {
 public:
  ScratchDirectory() {
    char pattern[] = "/tmp/scarpwork-gridbench-XXXXXX";
    if (mkdtemp(pattern) != nullptr) path_ = pattern;
  }
  ~ScratchDirectory() {
    std::error_code error;
    if (!path_.empty()) std::filesystem::remove_all(path_, error);
  }
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

ScratchDirectory& Scratch() {
  static ScratchDirectory directory;
  return directory;
}

void BM_WriteGridFile(benchmark::State& state) {
  const HeightGrid grid = TerrainGrid(static_cast<int32_t>(state.range(0)));
  const std::string path = Scratch().File("write.scg");
  const size_t bytes = EncodeGridFile(grid).size();
  for (auto _ : state) {
    if (WriteGridFile(grid, path)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_LoadGrid(benchmark::State& state) {
  const HeightGrid grid = TerrainGrid(static_cast<int32_t>(state.range(0)));
  const std::string path = Scratch().File("load.scg");
  if (WriteGridFile(grid, path)) state.SkipWithError("write failed");
  const size_t bytes = EncodeGridFile(grid).size();
  for (auto _ : state) {
    GridLoadResult loaded = LoadGrid(path);
    if (!loaded.message.empty()) state.SkipWithError("load failed");
    benchmark::DoNotOptimize(loaded.grid->samples.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_ApplyKernel(benchmark::State& state) {
  HeightGrid grid = TerrainGrid(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) {
    ApplyKernel(grid, SmoothKernel);
    benchmark::DoNotOptimize(grid.samples.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * grid.samples.size()));
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * grid.samples.size() * sizeof(int32_t)));
}

void GridSides(benchmark::internal::Benchmark* b) {
  for (int side : {17, 129, 513, 1025}) b->Arg(side);
  b->Unit(benchmark::kMillisecond);
}

}  // namespace

// Wall-clock rates for the file work: creating, renaming and closing files is time spent waiting.
BENCHMARK(BM_WriteGridFile)->Apply(GridSides)->UseRealTime();
BENCHMARK(BM_LoadGrid)->Apply(GridSides)->UseRealTime();
BENCHMARK(BM_ApplyKernel)->Apply(GridSides);
