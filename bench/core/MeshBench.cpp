// Building the mesh of a grid and exporting it as T3D text, at the grid sizes users import.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/T3dWriter.h"
#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"

namespace {

// Random heights make almost every cell two triangles: the largest mesh a grid can give.
HeightGrid RandomGrid(int32_t samples) {
  HeightGrid grid(samples, samples);
  grid.scale = 32.0f;
  // The fixed seed gives the same heights on each call, so the build, format and export rows of
  // one size work on the same grid.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int32_t> height(-15, 1000);
  for (int32_t& sample : grid.samples) sample = height(random);
  return grid;
}

void SetRates(benchmark::State& state, size_t polygons, size_t bytes) {
  // kIsRate divides the total by the elapsed time, so the count of one round has to be multiplied
  // by the rounds first.
  state.counters["polygons/s"] = benchmark::Counter(static_cast<double>(polygons * state.iterations()),
                                                    benchmark::Counter::kIsRate);
  state.counters["polygons"] = static_cast<double>(polygons);
  // Zero means that no text was made, as in BM_BuildMesh, and leaves the byte rate out.
  if (bytes != 0) state.SetBytesProcessed(static_cast<int64_t>(bytes * state.iterations()));
}

void BM_BuildMesh(benchmark::State& state, bool withWalls) {
  const HeightGrid grid = RandomGrid(static_cast<int32_t>(state.range(0)));
  size_t polygons = 0;
  for (auto _ : state) {
    PolygonChain chain = BuildMesh(grid, withWalls);
    polygons = chain.size();
    benchmark::DoNotOptimize(chain.data());
  }
  SetRates(state, polygons, 0);
}

// Formats into a buffer that is thrown away block by block: the text alone, without the disk.
class DiscardSink : public T3dSink {
 public:
  // The buffer can run 4096 bytes past the 1 MiB given to the base before it has to grow.
  DiscardSink() : T3dSink(size_t{1} << 20) { buffer_.reserve((size_t{1} << 20) + 4096); }
  bool Flush() override {
    written += buffer_.size();
    buffer_.clear();
    return true;
  }
  size_t written = 0;
};

void BM_FormatT3d(benchmark::State& state) {
  PolygonList list;
  list.PushChain(BuildMesh(RandomGrid(static_cast<int32_t>(state.range(0))), true));
  size_t bytes = 0;
  for (auto _ : state) {
    DiscardSink sink;
    WritePolyList(sink, list);
    // Counts the text still in the buffer; without this last flush, written would miss the tail.
    // The sink is new each round, so bytes is the size of one export and SetRates multiplies it.
    sink.Flush();
    bytes = sink.written;
  }
  SetRates(state, list.Size(), bytes);
}

void BM_ExportT3dFile(benchmark::State& state) {
  PolygonList list;
  list.PushChain(BuildMesh(RandomGrid(static_cast<int32_t>(state.range(0))), true));
  const std::filesystem::path path =
      std::filesystem::temp_directory_path() / ("scarpwork-bench-" + std::to_string(state.range(0)) + ".t3d");
  size_t bytes = 0;
  for (auto _ : state) {
    if (WritePolyList(list, path.string())) {
      state.SkipWithError("export failed");
      break;
    }
    // Measuring and removing the file stay outside the timing. The removal makes each round write
    // a new file rather than replace the last one.
    state.PauseTiming();
    bytes = std::filesystem::file_size(path);
    std::filesystem::remove(path);
    state.ResumeTiming();
  }
  SetRates(state, list.Size(), bytes);
}

void GridSizes(benchmark::internal::Benchmark* benchmark) {
  // A side of 17 samples has 16 cells, so the top has 256 cells and at most 512 triangles; 1025
  // samples give up to 2097152.
  benchmark->ArgName("samples")->Arg(17)->Arg(129)->Arg(513)->Arg(1025)->Unit(benchmark::kMillisecond);
}

BENCHMARK_CAPTURE(BM_BuildMesh, top, false)->Apply(GridSizes);
BENCHMARK_CAPTURE(BM_BuildMesh, walls, true)->Apply(GridSizes);
BENCHMARK(BM_FormatT3d)->Apply(GridSizes);
BENCHMARK(BM_ExportT3dFile)->Apply(GridSizes);

}  // namespace
