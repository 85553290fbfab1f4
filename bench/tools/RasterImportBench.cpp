// Importing a projected Float32 GeoTIFF of 1024^2 to 8192^2 samples into a grid file, against GDAL
// itself translating the same raster into a plain ENVI file (gdal_translate -of ENVI), measured in
// the same run. Goal: the import within 1.5 times the translation.

#include <benchmark/benchmark.h>
#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "grid/GridFile.h"
#include "grid/HeightGrid.h"
#include "tests/support/TemporaryFolder.h"
#include "tools/formats/ElevationRaster.h"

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

BENCHMARK(BM_GdalTranslateToEnvi)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ImportRaster)->Arg(1024)->Arg(4096)->Arg(8192)->Unit(benchmark::kMillisecond);

}  // namespace
