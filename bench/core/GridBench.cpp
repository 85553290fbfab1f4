// The grid file and the 3 x 3 filter on grids of 17^2 to 1025^2 samples.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "grid/GridFile.h"
#include "grid/GridFilters.h"
#include "grid/HeightGrid.h"
#include "tests/support/TemporaryFolder.h"

namespace {

// Random heights 0..127: among them 10 and 13, the line feeds and carriage returns that the
// stored form has to double or undo.
HeightGrid TerrainGrid(int32_t side) {
  HeightGrid grid(side, side);
  FillRandomWithSeed(grid, 7);
  return grid;
}

// A scratch folder for the benchmark files, removed when the run ends.
TemporaryFolder& Scratch() {
  static TemporaryFolder folder;
  return folder;
}

void BM_WriteGridFile(benchmark::State& state) {
  const HeightGrid grid = TerrainGrid(static_cast<int32_t>(state.range(0)));
  const std::string path = Scratch().PathOf("write.scg");
  const size_t bytes = EncodeGridFile(grid).size();
  for (auto _ : state) {
    if (WriteGridFile(grid, path)) state.SkipWithError("write failed");
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes));
}

void BM_LoadGrid(benchmark::State& state) {
  const HeightGrid grid = TerrainGrid(static_cast<int32_t>(state.range(0)));
  const std::string path = Scratch().PathOf("load.scg");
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

// The Smooth filter on all cores (threads 0) against one thread, the baseline, on the same grid:
// the ratio of the two rows is the figure. 8191^2 is the largest square the editor is used with.
void BM_ApplyKernelThreads(benchmark::State& state) {
  HeightGrid grid = TerrainGrid(static_cast<int32_t>(state.range(0)));
  const unsigned threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) {
    ApplyKernel(grid, SmoothKernel, threads);
    benchmark::DoNotOptimize(grid.samples.data());
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * grid.samples.size()));
}

void KernelThreadSides(benchmark::internal::Benchmark* b) {
  for (int side : {513, 1025, 4097, 8191}) {
    b->Args({side, 1});
    b->Args({side, 0});
  }
  b->ArgNames({"side", "threads"});
  b->Unit(benchmark::kMillisecond);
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
BENCHMARK(BM_ApplyKernelThreads)->Apply(KernelThreadSides)->UseRealTime();
