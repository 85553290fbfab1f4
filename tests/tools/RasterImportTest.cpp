// scarpwork-cli import of elevation rasters through GDAL: GeoTIFF, SRTM .hgt, ESRI ASCII grids and
// VRT mosaics made here with GDAL itself, checked against the source values and against gdalwarp.

#include <gdal.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "tests/export/SolidMesh.h"
#include "tests/tools/CliFixture.h"

namespace {

// The address sanitizer cannot start inside a small address space (nor keep to a small resident
// set): its builds check the tiles but not their memory.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kMemoryLimited = false;
#else
constexpr bool kMemoryLimited = true;
#endif

struct RasterShape {
  const char* driver = "GTiff";
  int width = 0, height = 0;
  GDALDataType type = GDT_Float32;
  std::vector<double> geoTransform = {};  // empty: none
  int epsg = 0;                           // 0: no coordinate system
  std::optional<double> nodata = std::nullopt;
  int bands = 1;
};

// N45E006.hgt: 1201 x 1201 big-endian Int16, geographic, found by its name and size.
RasterShape SrtmTile() {
  return {.driver = "SRTMHGT",
          .width = 1201,
          .height = 1201,
          .type = GDT_Int16,
          .geoTransform = {6.0 - 0.5 / 1200, 1.0 / 1200, 0, 46.0 + 0.5 / 1200, 0, -1.0 / 1200},
          .epsg = 4326};
}

// The raster at path: band b's value at (x, y) is value(b, x, y). Made in memory, then copied
// into the driver's format (the way every format GDAL writes is made).
void MakeRaster(const std::string& path, const RasterShape& shape,
                const std::function<double(int band, int x, int y)>& value) {
  GDALAllRegister();
  GDALDatasetH memory =
      GDALCreate(GDALGetDriverByName("MEM"), "", shape.width, shape.height, shape.bands, shape.type, nullptr);
  ASSERT_NE(memory, nullptr);
  if (!shape.geoTransform.empty()) {
    std::vector<double> gt = shape.geoTransform;
    GDALSetGeoTransform(memory, gt.data());
  }
  if (shape.epsg != 0) {
    OGRSpatialReferenceH srs = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(srs, shape.epsg);
    GDALSetSpatialRef(memory, srs);
    OSRDestroySpatialReference(srs);
  }
  for (int b = 1; b <= shape.bands; ++b) {
    GDALRasterBandH band = GDALGetRasterBand(memory, b);
    if (shape.nodata) GDALSetRasterNoDataValue(band, *shape.nodata);
    std::vector<double> values(static_cast<size_t>(shape.width) * shape.height);
    for (int y = 0; y < shape.height; ++y)
      for (int x = 0; x < shape.width; ++x) values[static_cast<size_t>(y) * shape.width + x] = value(b, x, y);
    ASSERT_EQ(GDALRasterIO(band, GF_Write, 0, 0, shape.width, shape.height, values.data(), shape.width,
                           shape.height, GDT_Float64, 0, 0),
              CE_None);
  }
  GDALDatasetH copy = GDALCreateCopy(GDALGetDriverByName(shape.driver), path.c_str(), memory, FALSE, nullptr,
                                     nullptr, nullptr);
  ASSERT_NE(copy, nullptr) << CPLGetLastErrorMsg();
  GDALClose(copy);
  GDALClose(memory);
}

struct Raster {
  int width = 0, height = 0;
  double gt[6] = {};
  std::vector<double> values;  // NaN where there is no data
};

Raster ReadRaster(const std::string& path) {
  Raster raster;
  GDALDatasetH dataset = GDALOpen(path.c_str(), GA_ReadOnly);
  EXPECT_NE(dataset, nullptr) << path;
  if (dataset == nullptr) return raster;
  raster.width = GDALGetRasterXSize(dataset);
  raster.height = GDALGetRasterYSize(dataset);
  GDALGetGeoTransform(dataset, raster.gt);
  GDALRasterBandH band = GDALGetRasterBand(dataset, 1);
  raster.values.resize(static_cast<size_t>(raster.width) * raster.height);
  EXPECT_EQ(GDALRasterIO(band, GF_Read, 0, 0, raster.width, raster.height, raster.values.data(), raster.width,
                         raster.height, GDT_Float64, 0, 0),
            CE_None);
  int hasNodata = 0;
  const double nodata = GDALGetRasterNoDataValue(band, &hasNodata);
  if (hasNodata && !std::isnan(nodata))
    std::replace(raster.values.begin(), raster.values.end(), nodata,
                 std::numeric_limits<double>::quiet_NaN());
  GDALClose(dataset);
  return raster;
}

// A terrain in metres that dips below sea level to the west: -35 m to some 400 m.
double Terrain(int x, int y) {
  return -35.0 + 4.5 * x + 2.0 * y + 20.0 * std::sin(x * 0.2) * std::cos(y * 0.15);
}

// One line of a tile folder's manifest.
struct TileEntry {
  int column = 0, row = 0;
  std::string file;
  long long left = 0, top = 0, width = 0, height = 0;  // in the raster's samples
};

std::vector<TileEntry> ReadManifest(const std::string& folder) {
  std::istringstream in(ReadFile(folder + "/manifest.txt"));
  std::vector<TileEntry> tiles;
  for (std::string line; std::getline(in, line);) {
    TileEntry tile;
    char file[64];
    if (std::sscanf(line.c_str(), "%d %d %63s %lld %lld %lld %lld", &tile.column, &tile.row, file, &tile.left,
                    &tile.top, &tile.width, &tile.height) != 7)
      continue;
    tile.file = file;
    tiles.push_back(tile);
  }
  return tiles;
}

// A VRT of copies x copies copies of the square GeoTIFF piece (side samples, beside path), each
// raised by 1000 a column and 20000 a row of copies, so that no two copies hold the same heights.
void WriteRepeatedVrt(const std::string& path, const std::string& piece, int side, int copies,
                      const char* srs, const char* geoTransform) {
  std::string vrt = "<VRTDataset rasterXSize=\"" + std::to_string(side * copies) + "\" rasterYSize=\"" +
                    std::to_string(side * copies) + "\"><SRS>" + srs + "</SRS><GeoTransform>" + geoTransform +
                    "</GeoTransform><VRTRasterBand dataType=\"Float32\" band=\"1\">";
  for (int row = 0; row < copies; ++row) {
    for (int column = 0; column < copies; ++column) {
      char source[640];
      std::snprintf(source, sizeof source,
                    "<ComplexSource><SourceFilename relativeToVRT=\"1\">%s</SourceFilename>"
                    "<SourceBand>1</SourceBand><ScaleOffset>%d</ScaleOffset><ScaleRatio>1</ScaleRatio>"
                    "<SrcRect xOff=\"0\" yOff=\"0\" xSize=\"%d\" ySize=\"%d\"/>"
                    "<DstRect xOff=\"%d\" yOff=\"%d\" xSize=\"%d\" ySize=\"%d\"/></ComplexSource>",
                    piece.c_str(), 1000 * column + 20000 * row, side, side, column * side, row * side, side,
                    side);
      vrt += source;
    }
  }
  vrt += "</VRTRasterBand></VRTDataset>";
  std::FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(vrt.data(), 1, vrt.size(), file);
  std::fclose(file);
}

class RasterImportTest : public CliTest {
 protected:
  // The tiles in folder put back together into the raster's width x height samples; a sample that
  // two tiles share must have one height in both (counted in mismatches). Samples no tile holds stay
  // INT32_MIN.
  std::vector<int32_t> Mosaic(const std::string& folder, int width, int height, size_t& mismatches) {
    std::vector<int32_t> whole(static_cast<size_t>(width) * height, std::numeric_limits<int32_t>::min());
    mismatches = 0;
    for (const TileEntry& entry : ReadManifest(folder)) {
      const auto tile = Grid(folder + "/" + entry.file);
      if (!tile) continue;
      EXPECT_EQ(tile->width, entry.width);
      EXPECT_EQ(tile->height, entry.height);
      for (int y = 0; y < tile->height; ++y) {
        for (int x = 0; x < tile->width; ++x) {
          int32_t& at = whole[static_cast<size_t>(entry.top + y) * width + entry.left + x];
          if (at != std::numeric_limits<int32_t>::min() && at != tile->At(x, y)) ++mismatches;
          at = tile->At(x, y);
        }
      }
    }
    return whole;
  }

  // Imports the raster with the options; the grid, with the notes in err.
  std::unique_ptr<HeightGrid> Import(const std::string& raster, const std::vector<std::string>& options,
                                     std::string& err) {
    std::vector<std::string> arguments = {"import", raster, PathOf("out.scg")};
    arguments.insert(arguments.end(), options.begin(), options.end());
    const Outcome outcome = Run(arguments);
    err = outcome.err;
    EXPECT_EQ(outcome.status, 0) << outcome.err;
    if (outcome.status != 0) return nullptr;
    return Grid(PathOf("out.scg"));
  }
};

// A Float32 GeoTIFF in degrees with a hole and land below sea level: reprojected to the UTM zone of
// its centre at the mean cell size, as gdalwarp reprojects it; the hole filled from its border.
TEST_F(RasterImportTest, AGeographicDemBecomesSquareMetresInItsUtmZone) {
  constexpr int kWidth = 80, kHeight = 60;
  const auto inHole = [](int x, int y) { return x >= 30 && x < 38 && y >= 20 && y < 27; };
  const std::string dem = PathOf("dem.tif");
  MakeRaster(dem,
             {.width = kWidth,
              .height = kHeight,
              .geoTransform = {6.0, 1.0 / 1200, 0, 45.05, 0, -1.0 / 1200},
              .epsg = 4326,
              .nodata = -9999.0},
             [&](int, int x, int y) { return inHole(x, y) ? -9999.0 : Terrain(x, y); });
  std::string err;
  const auto grid = Import(dem, {}, err);
  ASSERT_TRUE(grid);
  EXPECT_NE(err.find("reprojected to UTM zone 32N (EPSG:32632), square cells of "), std::string::npos) << err;
  EXPECT_NE(err.find(" samples had no data or lay outside the reprojected raster, filled by interpolation\n"),
            std::string::npos)
      << err;
  // 1/1200 degree at 45 N is some 65 m east and 93 m north: the mean, about 79 m.
  EXPECT_NEAR(grid->scale, 79.0, 1.5);

  // The same raster through gdalwarp, to the same zone and cells: the extent within one cell, and
  // every height within half a metre where gdalwarp has one.
  const std::string warped = PathOf("warped.tif");
  char cell[64];
  std::snprintf(cell, sizeof cell, "%.9g", grid->scale);
  const Outcome gdalwarp = Run({"-q", "-t_srs", "EPSG:32632", "-tr", cell, cell, "-r", "bilinear", "-ot",
                                "Float64", "-dstnodata", "nan", dem, warped},
                               "/dev/null", 0, "/usr/bin/gdalwarp");
  ASSERT_EQ(gdalwarp.status, 0) << gdalwarp.err;
  const Raster reference = ReadRaster(warped);
  EXPECT_NEAR((grid->width - 1) * grid->scale, (reference.width - 1) * reference.gt[1], grid->scale);
  EXPECT_NEAR((grid->height - 1) * grid->scale, (reference.height - 1) * -reference.gt[5], grid->scale);
  // And to gdalwarp's own choice of cells: the same ground within one cell.
  const Outcome plain =
      Run({"-q", "-t_srs", "EPSG:32632", dem, PathOf("plain.tif")}, "/dev/null", 0, "/usr/bin/gdalwarp");
  ASSERT_EQ(plain.status, 0) << plain.err;
  const Raster own = ReadRaster(PathOf("plain.tif"));
  EXPECT_NEAR(grid->width * grid->scale, own.width * own.gt[1], grid->scale);
  EXPECT_NEAR(grid->height * grid->scale, own.height * -own.gt[5], grid->scale);
  // The north-west sample where gdalwarp puts the north-west corner, within one cell.
  const Outcome info = Run({"info", PathOf("out.scg")});
  double originX = 0, originY = 0;
  ASSERT_EQ(std::sscanf(info.out.substr(info.out.find("\ncrs EPSG:32632\norigin ")).c_str(),
                        "\ncrs EPSG:32632\norigin %lf %lf", &originX, &originY),
            2)
      << info.out;
  EXPECT_NEAR(originX, own.gt[0], grid->scale);
  EXPECT_NEAR(originY, own.gt[3], grid->scale);

  ASSERT_EQ(reference.width, grid->width);
  ASSERT_EQ(reference.height, grid->height);
  int32_t lowest = std::numeric_limits<int32_t>::max();
  size_t compared = 0;
  for (int y = 0; y < grid->height; ++y) {
    for (int x = 0; x < grid->width; ++x) {
      const double expected = reference.values[static_cast<size_t>(y) * reference.width + x];
      lowest = std::min(lowest, grid->At(x, y));
      if (std::isnan(expected)) continue;
      ASSERT_NEAR(grid->At(x, y), expected, 0.5) << x << ", " << y;
      ++compared;
    }
  }
  EXPECT_GT(compared, grid->samples.size() * 3 / 4);
  EXPECT_LT(lowest, -25);  // below sea level, kept

  // The hole: every filled sample within the range of the valid samples around it.
  std::vector<bool> hole(grid->samples.size());
  int32_t borderLow = std::numeric_limits<int32_t>::max(), borderHigh = std::numeric_limits<int32_t>::min();
  size_t holes = 0;
  for (int y = 1; y + 1 < grid->height; ++y) {
    for (int x = 1; x + 1 < grid->width; ++x) {
      const size_t at = static_cast<size_t>(y) * grid->width + x;
      // Inside the raster's footprint: valid samples on all four sides along the row and column.
      if (!std::isnan(reference.values[at])) continue;
      const auto validTo = [&](int dx, int dy) {
        for (int cx = x + dx, cy = y + dy; cx >= 0 && cy >= 0 && cx < grid->width && cy < grid->height;
             cx += dx, cy += dy) {
          if (!std::isnan(reference.values[static_cast<size_t>(cy) * grid->width + cx])) return true;
        }
        return false;
      };
      if (!validTo(1, 0) || !validTo(-1, 0) || !validTo(0, 1) || !validTo(0, -1)) continue;
      hole[at] = true;
      ++holes;
    }
  }
  EXPECT_GT(holes, 20u);
  for (size_t at = 0; at < hole.size(); ++at) {
    if (!hole[at]) continue;
    const int x = static_cast<int>(at % grid->width), y = static_cast<int>(at / grid->width);
    for (int dy = -1; dy <= 1; ++dy) {
      for (int dx = -1; dx <= 1; ++dx) {
        const size_t next = static_cast<size_t>(y + dy) * grid->width + (x + dx);
        if (!hole[next] && !std::isnan(reference.values[next])) {
          borderLow = std::min(borderLow, grid->samples[next]);
          borderHigh = std::max(borderHigh, grid->samples[next]);
        }
      }
    }
  }
  for (size_t at = 0; at < hole.size(); ++at) {
    if (!hole[at]) continue;
    EXPECT_GE(grid->samples[at], borderLow);
    EXPECT_LE(grid->samples[at], borderHigh);
  }

  // The grid makes a closed solid.
  const Outcome obj = Run({"export", PathOf("out.scg"), "-", "--format", "obj", "--quiet"});
  ASSERT_EQ(obj.status, 0) << obj.err;
  const solid_mesh::Mesh mesh = solid_mesh::ParseObj(obj.out);
  EXPECT_EQ(solid_mesh::OpenEdges(mesh), 0u);
}

// A projected raster: its pixel size in metres times --units-per-metre is the spacing, each height
// its metres times that and --z-scale, rounded; non-square pixels are resampled to square cells.
TEST_F(RasterImportTest, AProjectedRasterKeepsItsScale) {
  const std::string dem = PathOf("utm.tif");
  MakeRaster(dem, {.width = 7, .height = 5, .geoTransform = {500000, 30, 0, 5000000, 0, -30}, .epsg = 32632},
             [](int, int x, int y) { return Terrain(x, y) + 0.25; });
  struct Case {
    std::vector<std::string> options;
    float spacing;
    double heightPerMetre;
  };
  const Case cases[] = {
      {{}, 30.0f, 1.0},
      {{"--z-scale", "3"}, 30.0f, 3.0},
      {{"--units-per-metre", "64", "--z-scale", "1.5"}, 1920.0f, 96.0},
      {{"--spacing", "12"}, 12.0f, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options.empty() ? "plain" : c.options[0]);
    std::string err;
    const auto grid = Import(dem, c.options, err);
    ASSERT_TRUE(grid);
    EXPECT_EQ(err.find("reprojected"), std::string::npos);
    ASSERT_EQ(grid->width, 7);
    ASSERT_EQ(grid->height, 5);
    EXPECT_EQ(grid->scale, c.spacing);
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 7; ++x) {
        const double source = static_cast<float>(Terrain(x, y) + 0.25) * c.heightPerMetre;
        EXPECT_NEAR(grid->At(x, y), source, 0.5) << x << ", " << y;
      }
    }
  }
  // 20 x 40 m pixels become square cells of 30 m, with a note.
  const std::string tall = PathOf("tall.tif");
  MakeRaster(tall,
             {.width = 30, .height = 15, .geoTransform = {500000, 20, 0, 5000000, 0, -40}, .epsg = 32632},
             [](int, int x, int y) { return 100.0 + x + 2.0 * y; });
  std::string err;
  const auto grid = Import(tall, {}, err);
  ASSERT_TRUE(grid);
  EXPECT_NE(err.find("pixels of 20 x 40 m resampled to square cells of 30 m"), std::string::npos) << err;
  EXPECT_EQ(grid->scale, 30.0f);
  EXPECT_EQ(grid->width, 20);
  EXPECT_EQ(grid->height, 20);
}

// Import keeps where the raster lies beside the grid, and info shows it; a picture imported over
// the grid takes that away.
TEST_F(RasterImportTest, TheGeoreferenceIsKeptBesideTheGrid) {
  const std::string dem = PathOf("utm.tif");
  MakeRaster(dem, {.width = 3, .height = 2, .geoTransform = {500000, 30, 0, 5000000, 0, -30}, .epsg = 32632},
             [](int, int x, int y) { return x + y; });
  const std::string grid = PathOf("placed.scg");
  ASSERT_EQ(Run({"import", dem, grid, "--quiet"}).status, 0);
  Outcome info = Run({"info", grid});
  ASSERT_EQ(info.status, 0) << info.err;
  EXPECT_NE(info.out.find("\nt3d bytes "), std::string::npos);
  EXPECT_EQ(info.out.substr(info.out.find("crs ")), "crs EPSG:32632\norigin 500015 4999985\nstep 30 -30\n");
  const std::string picture =
      WriteBytes("pic.pgm", {'P', '5', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3, 4});
  ASSERT_EQ(Run({"import", picture, grid}).status, 0);
  EXPECT_FALSE(fs::exists(grid + ".geo"));
  info = Run({"info", grid});
  EXPECT_EQ(info.out.find("crs "), std::string::npos) << info.out;
}

// --at-source moves the OBJ and STL solids so that the first sample lies at the sidecar's position:
// the same extent, shifted; heights unchanged. The STL's floats round a UTM northing, with a warning
// (a float near 5e6 steps by 0.5, so .3 is 0.2 off).
TEST_F(RasterImportTest, AtSourcePlacesTheSolid) {
  const std::string dem = PathOf("utm.tif");
  MakeRaster(dem,
             {.width = 5, .height = 4, .geoTransform = {500000.3, 30, 0, 5000000.3, 0, -30}, .epsg = 32632},
             [](int, int x, int y) { return 100.0 + Terrain(x, y); });  // above the floor at -16
  const std::string grid = PathOf("placed.scg");
  ASSERT_EQ(Run({"import", dem, grid, "--quiet", "--units-per-metre", "2"}).status, 0);
  const auto heights = Grid(grid);
  ASSERT_TRUE(heights);
  const double east = 500015.3, north = 4999985.3, extent[2] = {4 * 60.0, 3 * 60.0};  // spacing 30 m x 2
  const auto bounds = [](const solid_mesh::Mesh& mesh) {
    std::array<double, 6> b = {1e300, 1e300, 1e300, -1e300, -1e300, -1e300};
    for (const auto& v : mesh.vertices) {
      for (int k = 0; k < 3; ++k) b[k] = std::min(b[k], v[k]), b[3 + k] = std::max(b[3 + k], v[k]);
    }
    return b;
  };
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--max-error", "0"}, {"--up", "y"}, {"--base", "5"}}) {
    SCOPED_TRACE(options.empty() ? "full" : options[0]);
    std::vector<std::string> plain = {"export", grid, "-", "--format", "obj"};
    if (options.empty() || options[0] != "--up") plain.insert(plain.end(), {"--up", "z"});
    plain.insert(plain.end(), options.begin(), options.end());
    std::vector<std::string> placed = plain;
    placed.push_back("--at-source");
    const Outcome atZero = Run(plain), atSource = Run(placed);
    ASSERT_EQ(atSource.status, 0) << atSource.err;
    EXPECT_EQ(atSource.err, "");
    const solid_mesh::Mesh zero = solid_mesh::ParseObj(atZero.out),
                           moved = solid_mesh::ParseObj(atSource.out);
    ASSERT_EQ(moved.vertices.size(), zero.vertices.size());
    EXPECT_EQ(moved.triangles, zero.triangles);
    EXPECT_EQ(solid_mesh::OpenEdges(moved), 0u);
    // The first vertex is the first sample: at the sidecar's place, its height the grid's.
    const bool yUp = !options.empty() && options[0] == "--up";
    const auto& first = moved.vertices[0];
    EXPECT_DOUBLE_EQ(first[0], east);
    EXPECT_DOUBLE_EQ(yUp ? -first[2] : first[1], north);
    EXPECT_EQ(yUp ? first[1] : first[2], heights->At(0, 0));
    // Every vertex is its unplaced one shifted; the extent the grid's.
    const double shift[3] = {east, yUp ? 0.0 : north - extent[1], yUp ? -north : 0.0};
    for (size_t k = 0; k < zero.vertices.size(); ++k) {
      for (int axis = 0; axis < 3; ++axis)
        ASSERT_NEAR(moved.vertices[k][axis], zero.vertices[k][axis] + shift[axis], 1e-6) << k;
    }
    const auto b = bounds(moved);
    EXPECT_DOUBLE_EQ(b[0], east);
    EXPECT_DOUBLE_EQ(b[3] - b[0], extent[0]);
    EXPECT_DOUBLE_EQ(yUp ? -b[2] : b[4], north);
    EXPECT_DOUBLE_EQ(yUp ? b[5] - b[2] : b[4] - b[1], extent[1]);
  }
  // STL: the same place in floats, which hold a northing near 5e6 only to half a unit.
  const Outcome stl = Run({"export", grid, PathOf("placed.stl"), "--at-source"});
  ASSERT_EQ(stl.status, 0) << stl.err;
  EXPECT_EQ(
      stl.err,
      "scarpwork-cli: warning: the STL's 32-bit floats cannot hold the placed coordinates exactly: eastings "
      "and northings near 500015.3, 4999985 lie up to 0.2 off; OBJ keeps them exact\n");
  const auto b = bounds(solid_mesh::ParseStl(ReadFile(PathOf("placed.stl"))));
  EXPECT_EQ(b[0], static_cast<float>(east));
  EXPECT_EQ(b[4], static_cast<float>(north));
  EXPECT_EQ(b[3], static_cast<float>(east + extent[0]));
  EXPECT_EQ(b[1], static_cast<float>(north - extent[1]));
}

// A raster cut into tiles that share their edge samples: together they hold every sample of the
// whole, each tile placed in the manifest and beside itself.
TEST_F(RasterImportTest, TilesShareTheirEdges) {
  const std::string dem = PathOf("utm.tif");
  MakeRaster(dem, {.width = 10, .height = 7, .geoTransform = {500000, 30, 0, 5000000, 0, -30}, .epsg = 32632},
             [](int, int x, int y) { return Terrain(x, y); });
  std::string err;
  const auto whole = Import(dem, {}, err);
  ASSERT_TRUE(whole);
  const std::string folder = PathOf("tiles");
  const Outcome tiled = Run({"tile", dem, folder, "--tile-samples", "4"});
  ASSERT_EQ(tiled.status, 0) << tiled.err;
  // 10 x 7 samples, tiles 3 apart: columns from 0, 3, 6 (the last 4 wide), rows from 0, 3 (the last 4 tall).
  std::vector<int> seen(whole->samples.size());
  for (int row = 0; row < 2; ++row) {
    for (int column = 0; column < 3; ++column) {
      char name[32];
      std::snprintf(name, sizeof name, "tile-%03d-%03d.scg", column, row);
      SCOPED_TRACE(name);
      const auto tile = Grid(folder + "/" + name);
      ASSERT_TRUE(tile);
      EXPECT_EQ(tile->width, 4);
      EXPECT_EQ(tile->height, 4);
      EXPECT_EQ(tile->scale, 30.0f);
      for (int y = 0; y < tile->height; ++y) {
        for (int x = 0; x < tile->width; ++x) {
          EXPECT_EQ(tile->At(x, y), whole->At(column * 3 + x, row * 3 + y));
          ++seen[static_cast<size_t>(row * 3 + y) * whole->width + column * 3 + x];
        }
      }
      const Outcome info = Run({"info", folder + "/" + name});
      char placed[96];
      std::snprintf(placed, sizeof placed, "crs EPSG:32632\norigin %d %d\n", 500015 + 90 * column,
                    4999985 - 90 * row);
      EXPECT_NE(info.out.find(placed), std::string::npos) << info.out;
    }
  }
  for (size_t at = 0; at < seen.size(); ++at) EXPECT_GE(seen[at], 1) << at;
  const std::string manifest = ReadFile(folder + "/manifest.txt");
  EXPECT_EQ(
      manifest.rfind("scarpwork tiles 1\nsamples 10 7\ntile-samples 4\nspacing 30\ncrs EPSG:32632\n", 0), 0u)
      << manifest;
  EXPECT_NE(manifest.find("\n2 1 tile-002-001.scg 6 3 4 4 180 90 500195 4999895\n"), std::string::npos)
      << manifest;
  EXPECT_EQ(Run({"tile", dem, folder, "--tile-samples", "1"}).status, 2);
  // A raster without a valid sample makes no tiles: an error, as for import.
  const std::string empty = PathOf("empty.tif");
  MakeRaster(
      empty,
      {.width = 7, .height = 5, .geoTransform = {500000, 30, 0, 5000000, 0, -30}, .epsg = 32632, .nodata = 3},
      [](int, int, int) { return 3.0; });
  const Outcome none = Run({"tile", empty, PathOf("none"), "--tile-samples", "4"});
  EXPECT_EQ(none.status, 1);
  EXPECT_NE(
      none.err.find("scarpwork-cli: every sample of the raster is nodata (3): there is no height to keep\n"),
      std::string::npos)
      << none.err;
  EXPECT_FALSE(fs::exists(PathOf("none/manifest.txt")));
}

// Tiles give their holes the heights the whole raster's import gives them, across tile edges, after
// the reprojection of a raster in degrees too: put back together, the tiles are the imported grid.
TEST_F(RasterImportTest, TilesFillAndReprojectAsImportDoes) {
  const auto inHole = [](int x, int y) {
    return (x >= 14 && x < 22 && y >= 10 && y < 40) || (x >= 40 && x < 75 && y >= 28 && y < 33) ||
           (x >= 60 && x < 64 && y >= 50 && y < 58);
  };
  const std::string dem = PathOf("dem.tif");
  MakeRaster(dem,
             {.width = 90,
              .height = 70,
              .geoTransform = {6.0, 1.0 / 1200, 0, 45.05, 0, -1.0 / 1200},
              .epsg = 4326,
              .nodata = -9999.0},
             [&](int, int x, int y) { return inHole(x, y) ? -9999.0 : Terrain(x, y); });
  // Where the holes lie in the reprojected grid: some on the edges that tiles 15 apart share.
  std::string err;
  const auto marked = Import(dem, {"--fill", "100000"}, err);
  ASSERT_TRUE(marked);
  size_t onEdges = 0;
  for (int y = 0; y < marked->height; ++y)
    for (int x = 0; x < marked->width; ++x)
      onEdges += marked->At(x, y) == 100000 && (x % 15 == 0 || y % 15 == 0);
  EXPECT_GT(onEdges, 20u);

  for (const std::vector<std::string>& fill :
       {std::vector<std::string>{}, {"--fill", "lowest"}, {"--fill", "-5"}}) {
    SCOPED_TRACE(fill.empty() ? "interpolated" : fill[1]);
    const auto whole = Import(dem, fill, err);
    ASSERT_TRUE(whole);
    const std::string folder = PathOf(fill.empty() ? "tiles-interpolated" : "tiles" + fill[1]);
    std::vector<std::string> arguments = {"tile", dem, folder, "--tile-samples", "16"};
    arguments.insert(arguments.end(), fill.begin(), fill.end());
    const Outcome tiled = Run(arguments);
    ASSERT_EQ(tiled.status, 0) << tiled.err;
    EXPECT_NE(tiled.err.find("samples of the tiles had no data or lay outside the reprojected raster, "),
              std::string::npos)
        << tiled.err;
    size_t mismatches = 0;
    const std::vector<int32_t> mosaic = Mosaic(folder, whole->width, whole->height, mismatches);
    EXPECT_EQ(mismatches, 0u);
    // Tiles whose every sample lay outside the reprojected raster are left out.
    size_t differ = 0, absent = 0;
    for (size_t at = 0; at < mosaic.size(); ++at) {
      if (mosaic[at] == std::numeric_limits<int32_t>::min() && marked->samples[at] == 100000) {
        ++absent;
      } else if (mosaic[at] != whole->samples[at] && differ++ == 0) {
        ADD_FAILURE() << "tiles " << mosaic[at] << ", import " << whole->samples[at] << " at "
                      << at % whole->width << ", " << at / whole->width;
      }
    }
    EXPECT_EQ(differ, 0u);
    EXPECT_GT(absent, 0u);
    EXPECT_NE(tiled.err.find(" tiles held no valid sample and were left out\n"), std::string::npos)
        << tiled.err;
  }
}

// Beyond the fill's reach of 256 samples from any valid one, a tile's holes take the lowest height
// of the whole raster, as every other tile holding them does.
TEST_F(RasterImportTest, TileHolesBeyondTheReachTakeTheRastersLowest) {
  constexpr int kWidth = 700, kHeight = 40;
  const std::string dem = PathOf("gap.tif");
  MakeRaster(dem,
             {.width = kWidth,
              .height = kHeight,
              .geoTransform = {500000, 30, 0, 5000000, 0, -30},
              .epsg = 32632,
              .nodata = -9999.0},
             [](int, int x, int y) { return x >= 40 && x < 660 ? -9999.0 : 50.0 + (x % 7) + y % 5; });
  // Two tiles, sharing column 399: 360 and 261 samples from the valid ones.
  const std::string folder = PathOf("tiles");
  const Outcome tiled = Run({"tile", dem, folder, "--tile-samples", "400"});
  ASSERT_EQ(tiled.status, 0) << tiled.err;
  size_t mismatches = 0;
  const std::vector<int32_t> whole = Mosaic(folder, kWidth, kHeight, mismatches);
  EXPECT_EQ(mismatches, 0u);
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      const int32_t h = whole[static_cast<size_t>(y) * kWidth + x];
      if (x > 39 + 256 && x < 660 - 256) {
        ASSERT_EQ(h, 50) << x << ", " << y;
      } else {
        ASSERT_GE(h, 50) << x << ", " << y;
        ASSERT_LE(h, 60) << x << ", " << y;
      }
    }
  }
  EXPECT_NE(tiled.err.find(" beyond that reach set to the raster's lowest height 50)\n"), std::string::npos)
      << tiled.err;
}

// A VRT of 20,000 x 20,000 samples (one GeoTIFF 400 times, each copy raised by its own offset) is
// cut into 100 tiles within 512 MB, a sixth of the raster as doubles: read window by window. The
// tiles hold every sample once, their shared edges alike, each sample the source's through GDAL.
TEST_F(RasterImportTest, ARasterBeyondOneGridIsTiledInBoundedMemory) {
  constexpr int kPiece = 1000, kCopies = 20, kSide = kPiece * kCopies, kTile = 2049;
  const std::string piece = PathOf("piece.tif");
  MakeRaster(piece,
             {.width = kPiece,
              .height = kPiece,
              .type = GDT_Int16,
              .geoTransform = {500000, 30, 0, 5000000, 0, -30},
              .epsg = 32632},
             [](int, int x, int y) { return std::round(Terrain(x, y) * 0.5); });
  const std::string big = PathOf("big.vrt");
  WriteRepeatedVrt(big, "piece.tif", kPiece, kCopies, "EPSG:32632", "500000, 30, 0, 5000000, 0, -30");
  const std::string folder = PathOf("tiles");
  const Outcome tiled = Run({"tile", big, folder, "--tile-samples", std::to_string(kTile), "--quiet"},
                            "/dev/null", kMemoryLimited ? 512 * 1024 : 0);
  ASSERT_EQ(tiled.status, 0) << tiled.err;
  if (kMemoryLimited) EXPECT_LT(tiled.peakKb, 512 * 1024);
  RecordProperty("peak_resident_kb", std::to_string(tiled.peakKb));

  GDALAllRegister();
  GDALDatasetH source = GDALOpen(big.c_str(), GA_ReadOnly);
  ASSERT_NE(source, nullptr);
  GDALRasterBandH band = GDALGetRasterBand(source, 1);
  // The source's samples of a window, rounded to heights.
  const auto sourceWindow = [&](long long left, long long top, long long width, long long height) {
    std::vector<double> values(static_cast<size_t>(width * height));
    EXPECT_EQ(GDALRasterIO(band, GF_Read, static_cast<int>(left), static_cast<int>(top),
                           static_cast<int>(width), static_cast<int>(height), values.data(),
                           static_cast<int>(width), static_cast<int>(height), GDT_Float64, 0, 0),
              CE_None);
    std::vector<int32_t> heights(values.size());
    for (size_t at = 0; at < values.size(); ++at)
      heights[at] = static_cast<int32_t>(std::nearbyint(values[at]));
    return heights;
  };
  const std::vector<TileEntry> tiles = ReadManifest(folder);
  ASSERT_EQ(tiles.size(), 100u);  // tiles 2048 apart: 10 columns and 10 rows, the last 1568 samples
  std::vector<std::vector<int32_t>> bottomRows(10);  // of the tile above, by column
  std::vector<int32_t> rightColumn;                  // of the tile to the left
  for (const TileEntry& entry : tiles) {
    SCOPED_TRACE(entry.file);
    const long long left = 2048LL * entry.column, top = 2048LL * entry.row;
    ASSERT_EQ(entry.left, left);
    ASSERT_EQ(entry.top, top);
    ASSERT_EQ(entry.width, std::min<long long>(kTile, kSide - left));
    ASSERT_EQ(entry.height, std::min<long long>(kTile, kSide - top));
    const auto tile = Grid(folder + "/" + entry.file);
    ASSERT_TRUE(tile);
    ASSERT_EQ(tile->width, entry.width);
    ASSERT_EQ(tile->height, entry.height);
    // Its four edges: against the source, and against the neighbours' that they share.
    std::vector<int32_t> leftColumn(static_cast<size_t>(tile->height)), column(leftColumn.size());
    for (int y = 0; y < tile->height; ++y) {
      leftColumn[y] = tile->At(0, y);
      column[y] = tile->At(tile->width - 1, y);
    }
    const std::vector<int32_t> topRow(tile->samples.begin(), tile->samples.begin() + tile->width);
    const std::vector<int32_t> bottom(tile->samples.end() - tile->width, tile->samples.end());
    if (entry.column > 0) EXPECT_EQ(leftColumn, rightColumn) << "the edge shared with the tile to the left";
    if (entry.row > 0) EXPECT_EQ(topRow, bottomRows[entry.column]) << "the edge shared with the tile above";
    EXPECT_EQ(leftColumn, sourceWindow(left, top, 1, tile->height));
    EXPECT_EQ(column, sourceWindow(left + tile->width - 1, top, 1, tile->height));
    EXPECT_EQ(topRow, sourceWindow(left, top, tile->width, 1));
    EXPECT_EQ(bottom, sourceWindow(left, top + tile->height - 1, tile->width, 1));
    rightColumn = column;
    bottomRows[entry.column] = bottom;
    const bool whole = (entry.column % 9 == 0 && entry.row % 9 == 0) || (entry.column == 4 && entry.row == 6);
    if (whole) EXPECT_EQ(tile->samples, sourceWindow(left, top, tile->width, tile->height));
  }
  GDALClose(source);
}

// A raster in degrees of 6,000 x 6,000 samples is reprojected window by window too: its tiles are
// made in less memory than the reprojected grid of 5158 x 7159 samples would take (148 MB).
TEST_F(RasterImportTest, AReprojectedRasterIsTiledWindowByWindow) {
  constexpr int kPiece = 1000, kCopies = 6;
  MakeRaster(PathOf("piece.tif"),
             {.width = kPiece,
              .height = kPiece,
              .type = GDT_Int16,
              .geoTransform = {6.0, 1.0 / 3600, 0, 46.0, 0, -1.0 / 3600},
              .epsg = 4326},
             [](int, int x, int y) { return std::round(Terrain(x, y) * 0.5); });
  const std::string big = PathOf("big.vrt");
  WriteRepeatedVrt(big, "piece.tif", kPiece, kCopies, "EPSG:4326",
                   "6.0, 0.000277777777777777778, 0, 46.0, 0, -0.000277777777777777778");
  const std::string folder = PathOf("tiles");
  const Outcome tiled = Run({"tile", big, folder, "--tile-samples", "2049", "--fill", "0"}, "/dev/null",
                            kMemoryLimited ? 128 * 1024 : 0);
  ASSERT_EQ(tiled.status, 0) << tiled.err;
  RecordProperty("peak_resident_kb", std::to_string(tiled.peakKb));
  EXPECT_NE(tiled.err.find("reprojected to UTM zone 32N (EPSG:32632)"), std::string::npos) << tiled.err;
  EXPECT_EQ(ReadFile(folder + "/manifest.txt").rfind("scarpwork tiles 1\nsamples 5158 7159\n", 0), 0u);
  EXPECT_EQ(ReadManifest(folder).size(), 12u);  // 3 columns, 4 rows, every one touching the raster
}

// The README's GNU parallel run and its Slurm array script over the tiles (each task run here as
// Slurm would start it) write every tile's output with the bytes of a serial run.
TEST_F(RasterImportTest, TilesExportInParallelAsSerially) {
  const std::string source = SCARPWORK_TEST_DATA "/../..";
  const std::string line =
      "parallel scarpwork-cli export {} {.}.t3d --brush --base 10 --max-error 2 ::: tiles/tile-*.scg";
  EXPECT_NE(ReadFile(source + "/README.md").find("\n    " + line + "\n"), std::string::npos)
      << "the README shows the run tested here";
  if (Run({"-c", "parallel --version"}, "/dev/null", 0, "/bin/sh").out.find("GNU parallel") ==
      std::string::npos)
    GTEST_SKIP() << "GNU parallel is not installed (Debian's parallel)";

  const std::string dem = PathOf("utm.tif");
  MakeRaster(dem,
             {.width = 23, .height = 16, .geoTransform = {500000, 30, 0, 5000000, 0, -30}, .epsg = 32632},
             [](int, int x, int y) { return Terrain(x, y); });
  ASSERT_EQ(Run({"tile", dem, PathOf("tiles"), "--tile-samples", "8"}).status, 0);
  fs::create_directory(PathOf("slurm"));
  fs::copy(PathOf("tiles"), PathOf("slurm/tiles"), fs::copy_options::recursive);
  std::vector<std::string> tiles;
  for (const auto& entry : fs::directory_iterator(PathOf("tiles")))
    if (entry.path().extension() == ".scg") tiles.push_back(entry.path().stem().string());
  std::sort(tiles.begin(), tiles.end());
  ASSERT_EQ(tiles.size(), 12u);  // 23 x 16 samples, tiles 7 apart: 4 columns, 3 rows

  fs::create_directory(PathOf("serial"));
  for (const std::string& tile : tiles) {
    const Outcome serial = Run({"export", PathOf("tiles/" + tile + ".scg"), PathOf("serial/" + tile + ".t3d"),
                                "--brush", "--base", "10", "--max-error", "2"});
    ASSERT_EQ(serial.status, 0) << serial.err;
  }
  const std::string path = "PATH=\"$(dirname \"$0\"):$PATH\" ";
  const Outcome parallel =
      Run({"-c", "cd \"$1\" && " + path + line, SCARPWORK_CLI, PathOf("")}, "/dev/null", 0, "/bin/sh");
  ASSERT_EQ(parallel.status, 0) << parallel.err;
  for (size_t task = 0; task < tiles.size(); ++task) {
    const Outcome slurm = Run({"-c",
                               "cd \"$1\" && SLURM_ARRAY_TASK_ID=" + std::to_string(task) +
                                   " SCARPWORK_CLI=\"$0\" bash \"$2\" tiles --brush --base 10 --max-error 2",
                               SCARPWORK_CLI, PathOf("slurm"), source + "/scripts/slurm-tiles.sh"},
                              "/dev/null", 0, "/bin/sh");
    ASSERT_EQ(slurm.status, 0) << slurm.err;
  }
  for (const std::string& tile : tiles) {
    SCOPED_TRACE(tile);
    const std::string serial = ReadFile(PathOf("serial/" + tile + ".t3d"));
    ASSERT_EQ(serial.rfind("Begin Map", 0), 0u);
    EXPECT_EQ(ReadFile(PathOf("tiles/" + tile + ".t3d")), serial);
    EXPECT_EQ(ReadFile(PathOf("slurm/tiles/" + tile + ".t3d")), serial);
  }
  // A task past the last tile says so.
  const Outcome beyond = Run({"-c", "cd \"$0\" && SLURM_ARRAY_TASK_ID=12 bash \"$1\" tiles", PathOf("slurm"),
                              source + "/scripts/slurm-tiles.sh"},
                             "/dev/null", 0, "/bin/sh");
  EXPECT_EQ(beyond.status, 2);
  EXPECT_EQ(beyond.err, "slurm-tiles.sh: task 12, but tiles holds 12 tiles\n");
}

// Every example of the elevation recipe runs as it stands, in one folder, on rasters of the names it
// uses made here: the README's section, the man page's examples, import's and tile's help.
TEST_F(RasterImportTest, TheRecipesRunAsWritten) {
  const std::string source = SCARPWORK_TEST_DATA "/../..";
  std::vector<std::string> commands;
  const auto takeLines = [&](const std::string& text, const std::string& indent) {
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind(indent + "scarpwork-cli ", 0) == 0 || line.rfind(indent + "parallel ", 0) == 0 ||
          line.rfind(indent + "for ", 0) == 0)
        commands.push_back(line.substr(indent.size()));
    }
  };
  const std::string readme = ReadFile(source + "/README.md");
  const size_t from = readme.find("A digital elevation model"),
               to = readme.find("Heightmap pictures are read");
  ASSERT_LT(from, to);
  takeLines(readme.substr(from, to - from), "    ");
  std::string page = ReadFile(source + "/data/man/scarpwork-cli.1.in");
  const size_t examples = page.find(".SH EXAMPLES\n.nf\n");
  ASSERT_NE(examples, std::string::npos);
  page = page.substr(examples, page.find("\n.fi", examples) - examples);
  for (size_t at; (at = page.find("\\-")) != std::string::npos;) page.erase(at, 1);
  takeLines(page, "");
  for (const char* command : {"import", "tile"}) takeLines(Run({command, "--help"}).out, "  ");
  for (const char* needed : {"import dem.tif hill.scg", "export hill.scg hill.stl --base 10", "--z-scale",
                             "tile dem.tif tiles", "parallel scarpwork-cli export", "import survey.tif"}) {
    EXPECT_TRUE(std::any_of(commands.begin(), commands.end(),
                            [&](const std::string& c) { return c.find(needed) != std::string::npos; }))
        << "no example has " << needed;
  }

  // A survey in degrees with a hole and land below sea level, a projected one, an SRTM tile, a picture.
  MakeRaster(
      PathOf("dem.tif"),
      {.width = 500,
       .height = 420,
       .geoTransform = {6.0, 1.0 / 1200, 0, 45.05, 0, -1.0 / 1200},
       .epsg = 4326,
       .nodata = -9999.0},
      [](int, int x, int y) { return x > 200 && x < 230 && y > 250 && y < 270 ? -9999.0 : Terrain(x, y); });
  MakeRaster(PathOf("survey.tif"),
             {.width = 200, .height = 150, .geoTransform = {500000, 30, 0, 5000000, 0, -30}, .epsg = 32632},
             [](int, int x, int y) { return Terrain(x, y); });
  MakeRaster(PathOf("N45E006.hgt"), SrtmTile(),
             [](int, int x, int y) { return std::round(Terrain(x / 4, y / 4)); });
  MakeRaster(PathOf("hills.png"), {.driver = "PNG", .width = 40, .height = 30, .type = GDT_Byte},
             [](int, int x, int y) { return (x * 5 + y * 3) % 256; });
  const bool parallel =
      Run({"-c", "parallel --version"}, "/dev/null", 0, "/bin/sh").out.find("GNU parallel") !=
      std::string::npos;
  const std::string path = "PATH=\"$(dirname \"$0\"):$PATH\"; ";
  for (const std::string& command : commands) {
    SCOPED_TRACE(command);
    if (command.rfind("parallel ", 0) == 0 && !parallel) continue;
    const Outcome outcome =
        Run({"-c", "cd \"$1\" && " + path + command, SCARPWORK_CLI, PathOf("")}, "/dev/null", 0, "/bin/sh");
    EXPECT_EQ(outcome.status, 0) << outcome.err;
  }
  EXPECT_TRUE(fs::exists(PathOf("hill.stl")));
  EXPECT_TRUE(fs::exists(PathOf("tiles/tile-001-000.t3d")));
  EXPECT_TRUE(fs::exists(PathOf("tile.t3d")));
}

// The formats: an SRTM tile, an ESRI ASCII grid, a VRT mosaic of two GeoTIFFs, a second band.
TEST_F(RasterImportTest, EveryFormatGdalReads) {
  const std::string hgt = PathOf("N45E006.hgt");
  MakeRaster(hgt, SrtmTile(), [](int, int x, int y) { return std::round(-10.0 + x * 0.5 + y * 0.25); });
  std::string err;
  auto grid = Import(hgt, {"--resolution", "250"}, err);
  ASSERT_TRUE(grid);
  EXPECT_NE(err.find("heights: the raster's Int16 values in metres"), std::string::npos) << err;
  EXPECT_NE(err.find("reprojected to UTM zone 32N (EPSG:32632), square cells of 250 m"), std::string::npos)
      << err;
  EXPECT_EQ(grid->scale, 250.0f);
  const auto [low, high] = std::minmax_element(grid->samples.begin(), grid->samples.end());
  EXPECT_NEAR(*low, -10, 2);
  EXPECT_NEAR(*high, 890, 2);

  // An ASCII grid without a coordinate system: its cell size taken as metres.
  const std::string asc = PathOf("dem.asc");
  MakeRaster(asc, {.driver = "AAIGrid", .width = 4, .height = 3, .geoTransform = {0, 10, 0, 30, 0, -10}},
             [](int, int x, int y) { return x * 10.0 - y * 7.0 - 3.4; });
  grid = Import(asc, {}, err);
  ASSERT_TRUE(grid);
  EXPECT_NE(err.find("the raster has no coordinate system: its pixel size 10 is taken as metres"),
            std::string::npos);
  EXPECT_EQ(grid->scale, 10.0f);
  EXPECT_EQ(grid->samples, (std::vector<int32_t>{-3, 7, 17, 27, -10, 0, 10, 20, -17, -7, 3, 13}));

  // Two tiles side by side in one VRT: one grid of both, the shared ground once.
  const std::string west = PathOf("west.tif"), east = PathOf("east.tif");
  const RasterShape tile{
      .width = 3, .height = 2, .geoTransform = {500000, 30, 0, 5000000, 0, -30}, .epsg = 32632};
  MakeRaster(west, tile, [](int, int x, int y) { return x + 10.0 * y; });
  RasterShape eastTile = tile;
  eastTile.geoTransform[0] += 90;
  MakeRaster(east, eastTile, [](int, int x, int y) { return 3 + x + 10.0 * y; });
  const std::string vrt = PathOf("mosaic.vrt");
  const Outcome built = Run({"-q", vrt, west, east}, "/dev/null", 0, "/usr/bin/gdalbuildvrt");
  ASSERT_EQ(built.status, 0) << built.err;
  grid = Import(vrt, {}, err);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->samples, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 10, 11, 12, 13, 14, 15}));

  // The second band, and a window of it.
  const std::string bands = PathOf("bands.tif");
  MakeRaster(bands, {.width = 3, .height = 3, .geoTransform = {0, 5, 0, 0, 0, -5}, .epsg = 32632, .bands = 2},
             [](int b, int x, int y) { return b * 100.0 + x + 3 * y; });
  grid = Import(bands, {"--band", "2"}, err);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->samples, (std::vector<int32_t>{200, 201, 202, 203, 204, 205, 206, 207, 208}));
  grid = Import(bands, {"--band", "2", "--crop", "1,1,2,2"}, err);
  ASSERT_TRUE(grid);
  EXPECT_EQ(grid->samples, (std::vector<int32_t>{204, 205, 207, 208}));
}

// Nodata: the file's own value or --nodata V; --fill lowest and --fill H in place of interpolation.
TEST_F(RasterImportTest, NodataAndItsFill) {
  const std::string dem = PathOf("holes.tif");
  const std::vector<double> values = {10, 20, 30, 40,  //
                                      10, -1, -1, 40,  //
                                      10, 20, 30, 40};
  MakeRaster(dem, {.width = 4, .height = 3, .geoTransform = {0, 2, 0, 0, 0, -2}, .epsg = 32632, .nodata = 40},
             [&](int, int x, int y) { return values[y * 4 + x]; });
  struct Case {
    std::vector<std::string> options;
    std::vector<int32_t> samples;
    std::string note;
  };
  const Case cases[] = {
      {{"--nodata", "-1", "--fill", "lowest"},
       {10, 20, 30, 40, 10, 10, 10, 40, 10, 20, 30, 40},
       "2 samples had no data, set to the lowest height 10"},
      {{"--nodata", "-1", "--fill", "-7"},
       {10, 20, 30, 40, 10, -7, -7, 40, 10, 20, 30, 40},
       "2 samples had no data, set to height -7"},
      {{"--fill", "lowest"},
       {10, 20, 30, -1, 10, -1, -1, -1, 10, 20, 30, -1},
       "3 samples had no data, set to the lowest height -1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.options[1]);
    std::string err;
    const auto grid = Import(dem, c.options, err);
    ASSERT_TRUE(grid);
    EXPECT_EQ(grid->samples, c.samples);
    EXPECT_NE(err.find("scarpwork-cli: " + c.note + "\n"), std::string::npos) << err;
  }
  // Interpolated: between the border's heights.
  std::string err;
  const auto grid = Import(dem, {"--nodata", "-1"}, err);
  ASSERT_TRUE(grid);
  EXPECT_NE(err.find("2 samples had no data, filled by interpolation"), std::string::npos) << err;
  for (const int at : {5, 6}) {
    EXPECT_GE(grid->samples[at], 10);
    EXPECT_LE(grid->samples[at], 40);
  }
}

TEST_F(RasterImportTest, Refusals) {
  const std::string dem = PathOf("dem.tif");
  MakeRaster(dem,
             {.width = 3, .height = 2, .geoTransform = {0, 30, 0, 0, 0, -30}, .epsg = 32632, .nodata = 5},
             [](int, int, int) { return 5.0; });
  const std::string fine = PathOf("fine.tif");
  MakeRaster(fine, {.width = 3, .height = 2, .geoTransform = {0, 0.5, 0, 0, 0, -0.5}, .epsg = 32632},
             [](int, int x, int) { return x; });
  const std::string picture =
      WriteBytes("pic.pgm", {'P', '5', ' ', '2', ' ', '2', ' ', '2', '5', '5', '\n', 1, 2, 3, 4});
  const std::string asc = PathOf("plain.asc");
  MakeRaster(asc, {.driver = "AAIGrid", .width = 2, .height = 2, .geoTransform = {0, 10, 0, 20, 0, -10}},
             [](int, int x, int) { return x; });
  const std::string out = PathOf("out.scg");
  struct Case {
    std::vector<std::string> arguments;
    int status;
    std::string first;  // the first line of stderr
  };
  const Case cases[] = {
      {{"import", dem, out},
       1,
       "scarpwork-cli: every sample of the raster is nodata (5): there is no height to keep"},
      {{"import", dem, out, "--band", "2"}, 1, "scarpwork-cli: the raster has 1 band, no band 2"},
      {{"import", dem, "4x4", "16", out},
       2,
       "scarpwork-cli: import: an elevation raster is imported at its own cells (RASTER OUT.scg); "
       "--resolution M "
       "sets their size"},
      {{"import", dem, out, "--heights", "keep"},
       2,
       "scarpwork-cli: import: --heights is for pictures: an elevation raster's heights are its metres times "
       "--units-per-metre and --z-scale"},
      {{"import", dem, out, "--z-scale", "0"},
       2,
       "scarpwork-cli: import: --z-scale takes a number above 0: 0"},
      {{"import", dem, out, "--t-srs", "EPSG:4326"},
       1,
       "scarpwork-cli: --t-srs takes a projected coordinate system GDAL knows (EPSG:32632, say), not "
       "EPSG:4326"},
      {{"import", asc, out, "--t-srs", "EPSG:32632"},
       1,
       "scarpwork-cli: --t-srs needs a raster that has a coordinate system to reproject from"},
      {{"import", fine, out},
       1,
       "scarpwork-cli: cells of 0.5 m at 1 units a metre are 0.5 units apart: a grid's spacing takes 1 or "
       "more "
       "(give --units-per-metre, --resolution or --spacing)"},
      {{"import", fine, out, "--units-per-metre", "4", "--z-scale", "1e9"},
       1,
       "scarpwork-cli: a value of 1 becomes the height 4e+09, beyond the grid's heights (give a smaller "
       "--units-per-metre or --z-scale)"},
      {{"import", picture, out, "--z-scale", "2"},
       2,
       "scarpwork-cli: import: --z-scale is for elevation rasters that GDAL reads (GeoTIFF, .hgt, .asc, "
       ".vrt), not "
       "pictures"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments.back());
    const Outcome outcome = Run(c.arguments);
    EXPECT_EQ(outcome.status, c.status);
    EXPECT_EQ(outcome.err.substr(0, outcome.err.find('\n')), c.first);
    EXPECT_FALSE(fs::exists(out));
  }
  // At 4 units a metre the fine raster makes a grid 2 units apart.
  const Outcome scaled = Run({"import", fine, out, "--units-per-metre", "4"});
  ASSERT_EQ(scaled.status, 0) << scaled.err;
  EXPECT_EQ(Grid(out)->scale, 2.0f);
  EXPECT_EQ(Grid(out)->samples, (std::vector<int32_t>{0, 4, 8, 0, 4, 8}));
}

}  // namespace
