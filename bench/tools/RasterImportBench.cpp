// Importing a projected Float32 GeoTIFF of 1024^2 to 8192^2 samples into a grid file, against GDAL
// itself translating the same raster into a plain ENVI file (gdal_translate -of ENVI), measured in
// the same run. Goals: the import within 1.5 times the translation, and the import command's peak
// resident set within the grid (4 bytes a sample) and 64 MB (the counters peak_MB and grid_MB of
// the *Command benchmarks, which run both as programs).

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "grid/GridFile.h"
#include "grid/HeightGrid.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/formats/ElevationRaster.h"

extern char** environ;

namespace {

// One tiled Float32 GeoTIFF a size, made once in a folder that lasts the run.
const std::string& Raster(int side) {
  static TemporaryFolder folder;
  static std::map<int, std::string> made;
  auto [at, added] = made.emplace(side, folder.PathOf("dem-" + std::to_string(side) + ".tif"));
  if (!added) return at->second;
  GDALAllRegister();
  char tiled[] = "TILED=YES";
  char* options[] = {tiled, nullptr};
  GDALDatasetH dataset =
      GDALCreate(GDALGetDriverByName("GTiff"), at->second.c_str(), side, side, 1, GDT_Float32, options);
  double gt[6] = {500000, 30, 0, 5000000, 0, -30};
  GDALSetGeoTransform(dataset, gt);
  OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
  OSRImportFromEPSG(srs, 32632);
  GDALSetSpatialRef(dataset, srs);
  OSRDestroySpatialReference(srs);
  std::vector<float> row(static_cast<size_t>(side));
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x)
      row[x] = static_cast<float>(200 + 150 * std::sin(x * 0.01) * std::cos(y * 0.013));
    if (GDALRasterIO(band, GF_Write, 0, y, side, 1, row.data(), side, 1, GDT_Float32, 0, 0) != CE_None) break;
  }
  GDALClose(dataset);
  return at->second;
}

void BM_GdalTranslateToEnvi(benchmark::State& state) {
  const std::string& path = Raster(static_cast<int>(state.range(0)));
  TemporaryFolder out;
  char* words[] = {const_cast<char*>("-of"), const_cast<char*>("ENVI"), nullptr};
  for (auto _ : state) {
    GDALDatasetH source = GDALOpen(path.c_str(), GA_ReadOnly);
    GDALTranslateOptions* options = GDALTranslateOptionsNew(words, nullptr);
    GDALDatasetH copy = GDALTranslate(out.PathOf("dem.envi").c_str(), source, options, nullptr);
    GDALTranslateOptionsFree(options);
    GDALClose(copy);
    GDALClose(source);
  }
}

void BM_ImportRaster(benchmark::State& state) {
  const std::string& path = Raster(static_cast<int>(state.range(0)));
  TemporaryFolder out;
  for (auto _ : state) {
    std::string message;
    const std::unique_ptr<ElevationRaster> raster = ElevationRaster::Open(path, ElevationRequest{}, message);
    std::unique_ptr<HeightGrid> grid = HeightGrid::Create(raster->Width(), raster->Height());
    grid->scale = raster->Spacing();
    raster->Read(*grid, nullptr);
    benchmark::DoNotOptimize(WriteGridFile(*grid, out.PathOf("dem.scg")));
  }
}

// Runs the program with its output thrown away; its peak resident set in kilobytes, or -1 when it
// did not end well. GNU time starts it and reports it: a child this process spawned itself would
// count this process's own peak from before its exec.
long PeakOfRun(const std::vector<std::string>& command, const std::string& report) {
  std::vector<std::string> arguments = {"/usr/bin/time", "-f", "%M", "-o", report};
  arguments.insert(arguments.end(), command.begin(), command.end());
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t child = 0;
  const int spawned = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return -1;
  int status = 0;
  if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  long peak = -1;
  if (std::FILE* file = std::fopen(report.c_str(), "r")) {
    if (std::fscanf(file, "%ld", &peak) != 1) peak = -1;
    std::fclose(file);
  }
  return peak;
}

void ReportPeak(benchmark::State& state, long peakKb) {
  if (peakKb < 0) state.SkipWithError("the command failed");
  const double side = static_cast<double>(state.range(0));
  state.counters["peak_MB"] = static_cast<double>(peakKb) / 1024.0;
  state.counters["grid_MB"] = side * side * 4.0 / (1024.0 * 1024.0);
}

void BM_GdalTranslateCommand(benchmark::State& state) {
  const std::string& path = Raster(static_cast<int>(state.range(0)));
  TemporaryFolder out;
  long peak = 0;
  for (auto _ : state)
    peak = PeakOfRun({"/usr/bin/gdal_translate", "-q", "-of", "ENVI", path, out.PathOf("dem.envi")},
                     out.PathOf("peak.txt"));
  ReportPeak(state, peak);
}

void BM_ImportCommand(benchmark::State& state) {
  const std::string& path = Raster(static_cast<int>(state.range(0)));
  TemporaryFolder out;
  long peak = 0;
  for (auto _ : state)
    peak =
        PeakOfRun({SCARPWORK_CLI, "import", path, out.PathOf("dem.scg"), "--quiet"}, out.PathOf("peak.txt"));
  ReportPeak(state, peak);
}

BENCHMARK(BM_GdalTranslateToEnvi)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRaster)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_GdalTranslateCommand)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ImportCommand)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
