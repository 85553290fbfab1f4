// The watertight OBJ and STL exports of a random grid, formatted in chunks on one thread and on all,
// beside a straightforward fprintf OBJ writer of the same solid measured in the same run. Output is
// counted and dropped, so the figures are formatting, not the disk.
//
// Compare at one size: BM_ObjChunks/samples:N/threads:0 against threads:1 (the parallel speed-up) and
// against BM_ObjFprintfBaseline/samples:N.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "base/ByteSink.h"
#include "bench/core/BenchGrids.h"
#include "export/WatertightSolid.h"
#include "files/ParallelChunkWriter.h"
#include "grid/HeightGrid.h"

namespace {

class DroppingSink : public ByteSink {
 public:
  bool Write(const void*, size_t size) override {
    bytes += size;
    return true;
  }
  uint64_t bytes = 0;
};

void SetRate(benchmark::State& state, uint64_t bytes) {
  state.counters["MB/s"] = benchmark::Counter(static_cast<double>(bytes) / 1e6, benchmark::Counter::kIsRate);
}

template <bool kObj>
void BM_Chunks(benchmark::State& state) {
  const HeightGrid& grid = SharedRandomGrid(static_cast<int32_t>(state.range(0)));
  const unsigned threads = static_cast<unsigned>(state.range(1));
  const WatertightSolid solid(grid, kFloorLevel, "scarpwork-cli");
  DroppingSink sink;
  for (auto _ : state) {
    // OBJ as the tool writes it by default.
    WriteChunksInOrder(sink, kObj ? solid.ObjChunkCount() : solid.StlChunkCount(), threads,
                       [&](size_t chunk, std::string& out) {
                         if (kObj) {
                           solid.FormatObjChunk(UpAxis::kY, chunk, out);
                         } else {
                           solid.FormatStlChunk(chunk, out);
                         }
                       });
  }
  SetRate(state, sink.bytes);
}

// The same OBJ text content (vertices, then triangles; the floor ring and centre included) with one
// fprintf a line into a stream that discards it.
void BM_ObjFprintfBaseline(benchmark::State& state) {
  const HeightGrid& grid = SharedRandomGrid(static_cast<int32_t>(state.range(0)));
  std::FILE* out = std::fopen("/dev/null", "w");
  if (out == nullptr) {
    state.SkipWithError("no /dev/null");
    return;
  }
  const int32_t w = grid.width, h = grid.height;
  const double s = grid.scale;
  for (auto _ : state) {
    for (int32_t r = 0; r < h; ++r) {
      for (int32_t c = 0; c < w; ++c) std::fprintf(out, "v %g %g %d\n", c * s, r * s, grid.At(c, r));
    }
    const int64_t ring = 2 * (w - 1) + 2 * (h - 1);
    for (int64_t i = 0; i <= ring; ++i) std::fprintf(out, "v %g %g -16\n", static_cast<double>(i), 0.0);
    for (int32_t r = 0; r + 1 < h; ++r) {
      for (int32_t c = 0; c + 1 < w; ++c) {
        const int64_t a = 1 + c + static_cast<int64_t>(r) * w;
        std::fprintf(out, "f %lld %lld %lld\n", static_cast<long long>(a), static_cast<long long>(a + 1),
                     static_cast<long long>(a + w + 1));
        std::fprintf(out, "f %lld %lld %lld\n", static_cast<long long>(a), static_cast<long long>(a + w + 1),
                     static_cast<long long>(a + w));
      }
    }
    for (int64_t i = 0; i < ring; ++i) {
      std::fprintf(out, "f %lld %lld %lld\nf %lld %lld %lld\nf %lld %lld %lld\n", 1LL, 2LL, 3LL, 1LL, 3LL,
                   4LL, 5LL, 6LL, 7LL);
    }
  }
  std::fclose(out);
}

void Sizes(benchmark::internal::Benchmark* b) {
  b->ArgNames({"samples", "threads"});
  for (int64_t samples : {129, 513, 1025, 4097}) {
    for (int64_t threads : {1, 0}) b->Args({samples, threads});
  }
  b->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_TEMPLATE(BM_Chunks, true)->Name("BM_ObjChunks")->Apply(Sizes);
BENCHMARK_TEMPLATE(BM_Chunks, false)->Name("BM_StlChunks")->Apply(Sizes);
BENCHMARK(BM_ObjFprintfBaseline)
    ->ArgName("samples")
    ->Arg(129)
    ->Arg(513)
    ->Arg(1025)
    ->Arg(4097)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
