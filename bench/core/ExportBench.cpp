// The streamed T3D export of a random grid beside two baselines measured in the same run: a
// straightforward fprintf("%+f") writer of the same bytes, and cp of the file the export made.
//
// Bars: the streamed export at least 15 times as fast as the fprintf writer, and no slower than cp.
// Compare the times of one size: BM_ExportStream/samples:N/threads:0 against BM_FprintfBaseline/
// samples:N and BM_CopyWithCp/samples:N. Those three write a plain new file, as cp does. The
// program's own export (BM_ExportSafeFile, at the default thread count) also flushes the file to
// the disk before it replaces the target; its baseline is cp followed by sync of the copy
// (BM_CopyWithCpAndSync), a fresh file each round for both: at most 1.0 x.
// BM_ExportStream over the thread counts shows where more formatting threads stop helping the one
// writing thread: the default (kDefaultFormattingThreads) is that count.
// info's byte count (BM_MeasureT3d) against the polygon count alone (BM_T3dPolygonCount) at 8191^2:
// at most 2 x.
// BM_ExportStreamWithProgress is BM_ExportStream with scarpwork-cli's progress display on (its ticks
// to /dev/null): the two should not differ beyond the noise.

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/core/BenchGrids.h"
#include "export/T3dStream.h"
#include "files/SafeFileWriter.h"
#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"
#include "tools/Progress.h"

namespace fs = std::filesystem;

namespace {

fs::path OutputPath(int32_t samples, const char* what) {
  return fs::temp_directory_path() /
         ("scarpwork-exportbench-" + std::to_string(samples) + "-" + what + ".t3d");
}

size_t PolygonCount(const HeightGrid& grid) {
  const SolidLayout layout(grid, kFloorLevel);
  size_t top = 0;
  for (int32_t r = 0; r + 1 < grid.height; ++r) {
    for (int32_t c = 0; c + 1 < grid.width; ++c) top += layout.CellIsQuad(c, r) ? 1 : 2;
  }
  return top + 2 * static_cast<size_t>(grid.width - 1) + 2 * static_cast<size_t>(grid.height - 1) + 1;
}

void SetRates(benchmark::State& state, const HeightGrid& grid, const fs::path& file) {
  std::error_code error;
  const auto bytes = static_cast<double>(fs::file_size(file, error));
  const auto iterations = static_cast<double>(state.iterations());
  state.counters["MB/s"] = benchmark::Counter(bytes * iterations / 1e6, benchmark::Counter::kIsRate);
  state.counters["polygons/s"] =
      benchmark::Counter(static_cast<double>(PolygonCount(grid)) * iterations, benchmark::Counter::kIsRate);
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  state.counters["peakRSS_MB"] = static_cast<double>(usage.ru_maxrss) / 1024.0;  // of the whole run so far
}

// Both the export and cp write a new file: replacing an old one would add the time the system takes
// to drop the old file's pages, the same for both, to each side of the ratio.
void RemoveUntimed(benchmark::State& state, const fs::path& path) {
  state.PauseTiming();
  std::error_code error;
  fs::remove(path, error);
  state.ResumeTiming();
}

// A new file, written and closed: what cp does with its copy.
class PlainFileSink final : public ByteSink {
 public:
  explicit PlainFileSink(const fs::path& path)
      : descriptor_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {}
  ~PlainFileSink() override {
    if (descriptor_ >= 0) ::close(descriptor_);
  }
  bool Write(const void* data, size_t size) override {
    const char* bytes = static_cast<const char*>(data);
    while (size > 0 && descriptor_ >= 0) {
      const ssize_t written = ::write(descriptor_, bytes, size);
      if (written < 0 && errno == EINTR) continue;
      if (written <= 0) return false;
      bytes += written;
      size -= static_cast<size_t>(written);
    }
    return descriptor_ >= 0;
  }
  bool Close() {
    const bool closed = descriptor_ >= 0 && ::close(descriptor_) == 0;
    descriptor_ = -1;
    return closed;
  }

 private:
  int descriptor_;
};

bool ExportStream(const HeightGrid& grid, const fs::path& path, unsigned threads) {
  PlainFileSink file(path);
  return WriteT3dStream(grid, kFloorLevel, file, threads) && file.Close();
}

bool ExportStreamWithProgress(const HeightGrid& grid, const fs::path& path, unsigned threads) {
  PlainFileSink file(path);
  Progress progress("export");
  ProgressSink sink(file, progress);
  const bool written = WriteT3dStream(grid, kFloorLevel, sink, threads) && file.Close();
  progress.Done();
  return written;
}

bool ExportSafeFile(const HeightGrid& grid, const fs::path& path, unsigned threads) {
  SafeFileWriter writer;
  if (writer.Open(path.string())) return false;
  WriteT3dStream(grid, kFloorLevel, writer, threads);
  return !writer.Commit();
}

void BM_ExportStream(benchmark::State& state) {
  const auto samples = static_cast<int32_t>(state.range(0));
  const HeightGrid& grid = SharedRandomGrid(samples);
  const fs::path path = OutputPath(samples, "stream");
  for (auto _ : state) {
    RemoveUntimed(state, path);
    if (!ExportStream(grid, path, static_cast<unsigned>(state.range(1)))) {
      state.SkipWithError("export failed");
      return;
    }
  }
  SetRates(state, grid, path);
  fs::remove(path);
}

void BM_ExportStreamWithProgress(benchmark::State& state) {
  const auto samples = static_cast<int32_t>(state.range(0));
  const HeightGrid& grid = SharedRandomGrid(samples);
  const fs::path path = OutputPath(samples, "progress");
  std::FILE* nowhere = std::fopen("/dev/null", "w");
  SetUpProgress(false, true, nowhere);  // as --progress: every tick formatted and written
  for (auto _ : state) {
    RemoveUntimed(state, path);
    if (!ExportStreamWithProgress(grid, path, static_cast<unsigned>(state.range(1)))) {
      state.SkipWithError("export failed");
      break;
    }
  }
  SetUpProgress(false, false);
  if (nowhere != nullptr) std::fclose(nowhere);
  SetRates(state, grid, path);
  fs::remove(path);
}

void BM_ExportSafeFile(benchmark::State& state) {
  const auto samples = static_cast<int32_t>(state.range(0));
  const HeightGrid& grid = SharedRandomGrid(samples);
  const fs::path path = OutputPath(samples, "safe");
  for (auto _ : state) {
    RemoveUntimed(state, path);
    if (!ExportSafeFile(grid, path, 0)) {
      state.SkipWithError("export failed");
      return;
    }
  }
  SetRates(state, grid, path);
  fs::remove(path);
}

// The writer anyone would write first: the builder's list, each number through fprintf("%+f"), into a
// buffered C stream. The list is built outside the timing, so the baseline is the text alone.
void WriteWithFprintf(const PolygonList& list, std::FILE* file) {
  const auto vector = [file](const Vector3& v) { std::fprintf(file, "%+f,%+f,%+f", v.x, v.y, v.z); };
  std::fprintf(file, "Begin PolyList\r\n");
  int link = 0;
  list.ForEach([&](const Polygon& polygon) {
    std::fprintf(file, "   Begin Polygon Item=%s", polygon.item);
    if (polygon.flags != 0) std::fprintf(file, " Flags=%i", polygon.flags);
    std::fprintf(file, " Link=%i\r\n      ", ++link);
    std::fprintf(file, "Origin   ");
    vector(polygon.origin);
    std::fprintf(file, "\r\n      Normal   ");
    vector(polygon.normal);
    std::fprintf(file, "\r\n      TextureU ");
    vector(polygon.textureU);
    std::fprintf(file, "\r\n      TextureV ");
    vector(polygon.textureV);
    std::fprintf(file, "\r\n");
    for (const Vector3& corner : polygon.Vertices()) {
      std::fprintf(file, "      Vertex   ");
      vector(corner);
      std::fprintf(file, "\r\n");
    }
    std::fprintf(file, "   End Polygon\r\n");
  });
  std::fprintf(file, "End PolyList\r\n");
}

bool SameFiles(const fs::path& a, const fs::path& b) {
  const std::string command = "cmp -s '" + a.string() + "' '" + b.string() + "'";
  return std::system(command.c_str()) == 0;
}

void BM_FprintfBaseline(benchmark::State& state) {
  const auto samples = static_cast<int32_t>(state.range(0));
  const HeightGrid& grid = SharedRandomGrid(samples);
  PolygonList list;
  list.PushChain(BuildMesh(grid, true));
  const fs::path path = OutputPath(samples, "fprintf");
  for (auto _ : state) {
    RemoveUntimed(state, path);
    std::FILE* file = std::fopen(path.string().c_str(), "wb");
    if (file == nullptr) {
      state.SkipWithError("fopen failed");
      return;
    }
    WriteWithFprintf(list, file);
    std::fclose(file);
  }
  // The baseline must write what the export writes, or the ratio means nothing.
  const fs::path streamed = OutputPath(samples, "stream");
  if (!ExportStream(grid, streamed, 0) || !SameFiles(path, streamed)) state.SkipWithError("bytes differ");
  SetRates(state, grid, path);
  fs::remove(path);
  fs::remove(streamed);
}

// cp of the export's own file: reading and writing the same bytes without formatting them; then
// the same with the copy flushed to the disk.
void CopyWithCp(benchmark::State& state, const char* then) {
  const auto samples = static_cast<int32_t>(state.range(0));
  const HeightGrid& grid = SharedRandomGrid(samples);
  const fs::path source = OutputPath(samples, "stream");
  const fs::path copy = OutputPath(samples, "copy");
  if (!ExportStream(grid, source, 0)) {
    state.SkipWithError("export failed");
    return;
  }
  const std::string command = "cp '" + source.string() + "' '" + copy.string() + "'" + then;
  for (auto _ : state) {
    RemoveUntimed(state, copy);
    if (std::system(command.c_str()) != 0) {
      state.SkipWithError("cp failed");
      return;
    }
  }
  SetRates(state, grid, copy);
  fs::remove(copy);
  fs::remove(source);
}

void BM_CopyWithCp(benchmark::State& state) {
  CopyWithCp(state, "");
}

void BM_CopyWithCpAndSync(benchmark::State& state) {
  const std::string copy = OutputPath(static_cast<int32_t>(state.range(0)), "copy").string();
  CopyWithCp(state, (" && sync '" + copy + "'").c_str());
}

void Sizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgName("samples")->Arg(513)->Arg(1025)->Arg(2049)->Unit(benchmark::kMillisecond)->UseRealTime();
}

void SizesAndThreads(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"samples", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
  for (int samples : {513, 1025, 2049}) {
    for (int threads : {1, 2, 3, 4, 6, 8, 15, 0}) benchmark->Args({samples, threads});  // 0: the default
  }
}

// The pass info makes: polygons and bytes from the lengths of the numbers.
void BM_MeasureT3d(benchmark::State& state) {
  const HeightGrid& grid = SharedRandomGrid(static_cast<int32_t>(state.range(0)));
  const auto threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(MeasureT3d(grid, kFloorLevel, threads));
}

// Its baseline: the polygons alone.
void BM_T3dPolygonCount(benchmark::State& state) {
  const HeightGrid& grid = SharedRandomGrid(static_cast<int32_t>(state.range(0)));
  const auto threads = static_cast<unsigned>(state.range(1));
  for (auto _ : state) benchmark::DoNotOptimize(T3dPolygonCount(grid, threads));
}

void CountSizes(benchmark::internal::Benchmark* benchmark) {
  benchmark->ArgNames({"samples", "threads"})->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark->Args({8191, 1})->Args({8191, 0});  // 0: the machine's, as info counts
}

BENCHMARK(BM_ExportStream)->Apply(SizesAndThreads);
BENCHMARK(BM_ExportStreamWithProgress)->Apply(SizesAndThreads);
BENCHMARK(BM_CopyWithCp)->Apply(Sizes);
BENCHMARK(BM_ExportSafeFile)->Apply(Sizes);
BENCHMARK(BM_CopyWithCpAndSync)->Apply(Sizes);
BENCHMARK(BM_FprintfBaseline)->Apply(Sizes)->Iterations(1);
BENCHMARK(BM_T3dPolygonCount)->Apply(CountSizes);
BENCHMARK(BM_MeasureT3d)->Apply(CountSizes);

}  // namespace
