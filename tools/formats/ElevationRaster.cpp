#include "tools/formats/ElevationRaster.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <gdal.h>
#include <gdal_alg.h>
#include <gdal_utils.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <mutex>

#include "base/ParallelLoop.h"

namespace {

// Marks a sample without data until it is filled: below every height a raster may give.
constexpr int32_t kHole = std::numeric_limits<int32_t>::min();
// The buffer of one window of rows, in doubles: a few MB whatever the raster's size.
constexpr int64_t kWindowValues = int64_t{1} << 19;
// An import's windows start on whole blocks of rows, so each block is decoded once; a tile shares
// its blocks with the next tile of its row: the cache need not hold more.
constexpr int64_t kBlockCacheBytes = int64_t{8} << 20;
// Larger grids keep the fill's work rasters (7 bytes a sample) in temporary files rather than in
// memory: an import takes the grid and some 64 MB, holes or none.
constexpr int64_t kFillIndexInMemory = int64_t{8} << 20;
// A strip of this many values or more is converted on kConvertThreads threads.
constexpr int64_t kParallelValues = int64_t{1} << 18;
constexpr unsigned kConvertThreads = 4;
// How far a tile's fill reaches for valid samples, in samples: the margin read around a tile with holes.
constexpr int64_t kTileFillReach = 256;

std::string Text(const char* format, double a, double b = 0.0) {
  char text[256];
  std::snprintf(text, sizeof text, format, a, b);
  return text;
}

// GDAL's messages kept for our own, never printed by GDAL itself.
void InitialiseGdal() {
  static std::once_flag once;
  std::call_once(once, [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // Rows are read a window at a time: GDAL's block cache needs to hold one window's blocks, not
    // a share of the machine's memory beside the grid.
    if (CPLGetConfigOption("GDAL_CACHEMAX", nullptr) == nullptr) GDALSetCacheMax64(kBlockCacheBytes);
  });
}

std::string LastGdalError(const std::string& otherwise) {
  const char* message = CPLGetLastErrorMsg();
  return message != nullptr && *message != '\0' ? std::string(message) : otherwise;
}

// A command line for GDAL's utilities, owning its words.
class Words {
 public:
  Words& Add(const std::string& word) {
    list_ = CSLAddString(list_, word.c_str());
    return *this;
  }
  Words& Add(double value) { return Add(Text("%.17g", value)); }
  char** List() const { return list_; }
  ~Words() { CSLDestroy(list_); }

 private:
  char** list_ = nullptr;
};

// The metres of one unit of the band's values: its unit type, else the vertical CRS's unit, else metres.
double VerticalUnitMetres(GDALRasterBandH band, OGRSpatialReferenceH srs) {
  std::string unit = GDALGetRasterUnitType(band);
  for (char& c : unit) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  if (unit == "ft" || unit == "foot" || unit == "feet" || unit == "international foot") return 0.3048;
  if (unit == "us survey foot" || unit == "ftus" || unit == "us-ft") return 1200.0 / 3937.0;
  if (unit.empty() && srs != nullptr && OSRIsCompound(srs)) {
    const double metres = OSRGetTargetLinearUnits(srs, "VERT_CS", nullptr);
    if (metres > 0.0) return metres;
  }
  return 1.0;
}

// The UTM zone of a point given in longitude and latitude, as GDAL names it.
std::string UtmZoneOf(double longitude, double latitude, std::string& name) {
  int zone = static_cast<int>(std::floor((longitude + 180.0) / 6.0)) + 1;
  zone = std::clamp(zone, 1, 60);
  const bool north = latitude >= 0.0;
  char text[64];
  std::snprintf(text, sizeof text, "UTM zone %d%c (EPSG:%d)", zone, north ? 'N' : 'S',
                (north ? 32600 : 32700) + zone);
  name = text;
  std::snprintf(text, sizeof text, "EPSG:%d", (north ? 32600 : 32700) + zone);
  return text;
}

// Owns a spatial reference.
struct Srs {
  OGRSpatialReferenceH h = nullptr;
  explicit Srs(OGRSpatialReferenceH handle) : h(handle) {
    if (h) OSRSetAxisMappingStrategy(h, OAMS_TRADITIONAL_GIS_ORDER);
  }
  ~Srs() {
    if (h) OSRDestroySpatialReference(h);
  }
};

// The ground size in target units of one source pixel at the raster's centre, x and y, through the
// transformation; false when it cannot be transformed.
bool PixelSizeAtCentre(OGRSpatialReferenceH from, OGRSpatialReferenceH to, const double* gt, double cx,
                       double cy, double& sizeX, double& sizeY) {
  OGRCoordinateTransformationH transform = OCTNewCoordinateTransformation(from, to);
  if (transform == nullptr) return false;
  double x[3] = {gt[0] + cx * gt[1] + cy * gt[2], 0, 0};
  double y[3] = {gt[3] + cx * gt[4] + cy * gt[5], 0, 0};
  x[1] = x[0] + gt[1];
  y[1] = y[0] + gt[4];
  x[2] = x[0] + gt[2];
  y[2] = y[0] + gt[5];
  const bool done = OCTTransform(transform, 3, x, y, nullptr) != 0;
  OCTDestroyCoordinateTransformation(transform);
  if (!done) return false;
  sizeX = std::hypot(x[1] - x[0], y[1] - y[0]);
  sizeY = std::hypot(x[2] - x[0], y[2] - y[0]);
  return sizeX > 0.0 && sizeY > 0.0;
}

}  // namespace

bool GdalReadsRaster(const std::string& path) {
  InitialiseGdal();
  return GDALIdentifyDriverEx(path.c_str(), GDAL_OF_RASTER, nullptr, nullptr) != nullptr;
}

ElevationRaster::~ElevationRaster() {
  for (auto it = steps_.rbegin(); it != steps_.rend(); ++it) GDALClose(*it);
  if (source_) GDALClose(source_);
}

std::unique_ptr<ElevationRaster> ElevationRaster::Open(const std::string& path,
                                                       const ElevationRequest& request,
                                                       std::string& message) {
  InitialiseGdal();
  CPLErrorReset();
  std::unique_ptr<ElevationRaster> raster(new ElevationRaster());
  raster->request_ = request;
  GDALDatasetH source =
      GDALOpenEx(path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, nullptr, nullptr, nullptr);
  if (source == nullptr) {
    message = LastGdalError(path + " is no raster GDAL reads");
    return nullptr;
  }
  raster->source_ = source;
  const int bands = GDALGetRasterCount(source);
  if (request.band < 1 || request.band > bands) {
    message = "the raster has " + std::to_string(bands) + (bands == 1 ? " band" : " bands") + ", no band " +
              std::to_string(request.band);
    return nullptr;
  }
  GDALRasterBandH band = GDALGetRasterBand(source, request.band);
  const int64_t sourceWidth = GDALGetRasterXSize(source);
  const int64_t sourceHeight = GDALGetRasterYSize(source);
  if (const auto& crop = request.crop) {
    if (int64_t{crop->x} + crop->width > sourceWidth || int64_t{crop->y} + crop->height > sourceHeight) {
      message = Text("--crop reaches past the raster of %.0fx%.0f pixels", static_cast<double>(sourceWidth),
                     static_cast<double>(sourceHeight));
      return nullptr;
    }
  }
  // The band's packing and unit: stored value * scale + offset, in its unit.
  int hasScale = 0, hasOffset = 0;
  raster->valueScale_ = GDALGetRasterScale(band, &hasScale);
  raster->valueOffset_ = GDALGetRasterOffset(band, &hasOffset);
  if (!hasScale) raster->valueScale_ = 1.0;
  if (!hasOffset) raster->valueOffset_ = 0.0;
  OGRSpatialReferenceH sourceSrs = GDALGetSpatialRef(source);
  const double unitMetres = VerticalUnitMetres(band, sourceSrs);
  raster->heightPerValue_ = unitMetres * request.unitsPerMetre * request.zScale;
  if (request.nodata) {
    raster->nodata_ = request.nodata;
  } else {
    int hasNodata = 0;
    const double value = GDALGetRasterNoDataValue(band, &hasNodata);
    if (hasNodata) raster->nodata_ = value;
  }
  const GDALDataType type = GDALGetRasterDataType(band);
  {
    std::string note =
        std::string("heights: the raster's ") + GDALGetDataTypeName(type) + " values" +
        (unitMetres == 1.0 ? " in metres" : Text(" in units of %g m", unitMetres)) +
        Text(" x %g (--units-per-metre) x %g (--z-scale), rounded", request.unitsPerMetre, request.zScale);
    if (GDALDataTypeIsFloating(type)) note += "; --units-per-metre 100 keeps centimetres";
    raster->notes_.push_back(note);
  }

  // One band, the window asked for: a virtual dataset over the file.
  GDALDatasetH current = source;
  if (request.band != 1 || request.crop || bands > 1) {
    Words words;
    words.Add("-of").Add("VRT").Add("-b").Add(std::to_string(request.band));
    if (const auto& crop = request.crop) {
      words.Add("-srcwin").Add(crop->x).Add(crop->y).Add(crop->width).Add(crop->height);
    }
    GDALTranslateOptions* options = GDALTranslateOptionsNew(words.List(), nullptr);
    current = GDALTranslate("", current, options, nullptr);
    GDALTranslateOptionsFree(options);
    if (current == nullptr) {
      message = LastGdalError("GDAL could not take the band and window");
      return nullptr;
    }
    raster->steps_.push_back(current);
  }

  double gt[6] = {0, 1, 0, 0, 0, 1};
  const bool georeferenced = GDALGetGeoTransform(current, gt) == CE_None;
  const double width = GDALGetRasterXSize(current);
  const double height = GDALGetRasterYSize(current);
  Srs wgs84(OSRNewSpatialReference(nullptr));
  OSRSetWellKnownGeogCS(wgs84.h, "WGS84");
  Srs own(sourceSrs ? OSRClone(sourceSrs) : nullptr);

  // Where the cells are to go: a CRS to warp into and its cell side (in its units), or none.
  std::string target;
  double cell = 0.0;
  bool warp = false;
  double unitsOfTarget = 1.0;  // metres a unit of the grid's CRS
  if (!request.targetSrs.empty() && (!georeferenced || own.h == nullptr)) {
    message = "--t-srs needs a raster that has a coordinate system to reproject from";
    return nullptr;
  }
  if (georeferenced && own.h != nullptr && (OSRIsGeographic(own.h) || !request.targetSrs.empty())) {
    std::string zoneName;
    if (request.targetSrs.empty()) {
      double lon = gt[0] + width / 2 * gt[1] + height / 2 * gt[2];
      double lat = gt[3] + width / 2 * gt[4] + height / 2 * gt[5];
      OGRCoordinateTransformationH toLonLat = OCTNewCoordinateTransformation(own.h, wgs84.h);
      if (toLonLat) {
        OCTTransform(toLonLat, 1, &lon, &lat, nullptr);
        OCTDestroyCoordinateTransformation(toLonLat);
      }
      target = UtmZoneOf(lon, lat, zoneName);
    } else {
      target = request.targetSrs;
      zoneName = request.targetSrs;
    }
    Srs to(OSRNewSpatialReference(nullptr));
    if (OSRSetFromUserInput(to.h, target.c_str()) != OGRERR_NONE || !OSRIsProjected(to.h)) {
      message = "--t-srs takes a projected coordinate system GDAL knows (EPSG:32632, say), not " + target;
      return nullptr;
    }
    unitsOfTarget = OSRGetLinearUnits(to.h, nullptr);
    double sizeX = 0.0, sizeY = 0.0;
    if (!PixelSizeAtCentre(own.h, to.h, gt, width / 2, height / 2, sizeX, sizeY)) {
      message = LastGdalError("the raster's centre has no place in " + zoneName);
      return nullptr;
    }
    cell = request.resolution ? *request.resolution / unitsOfTarget : (sizeX + sizeY) / 2;
    warp = true;
    raster->notes_.push_back("reprojected to " + zoneName +
                             Text(", square cells of %.6g m", cell * unitsOfTarget));
  } else if (georeferenced) {
    unitsOfTarget = own.h ? OSRGetLinearUnits(own.h, nullptr) : 1.0;
    if (own.h == nullptr) {
      raster->notes_.push_back(Text(
          "the raster has no coordinate system: its pixel size %.6g is taken as metres", std::fabs(gt[1])));
    }
    const double sizeX = std::hypot(gt[1], gt[4]);
    const double sizeY = std::hypot(gt[2], gt[5]);
    const bool square = gt[2] == 0.0 && gt[4] == 0.0 && sizeX == sizeY;
    if (!square || request.resolution) {
      cell = request.resolution ? *request.resolution / unitsOfTarget : (sizeX + sizeY) / 2;
      warp = true;
      if (own.h != nullptr) {
        char* wkt = nullptr;
        OSRExportToWkt(own.h, &wkt);
        target = wkt ? wkt : "";
        CPLFree(wkt);
      }
      raster->notes_.push_back(Text("pixels of %.6g x %.6g m", sizeX * unitsOfTarget, sizeY * unitsOfTarget) +
                               Text(" resampled to square cells of %.6g m", cell * unitsOfTarget));
    } else {
      cell = sizeX;
    }
  }
  if (warp) {
    // GDAL's warper, as gdalwarp runs it: the same extent, bilinear heights, holes as NaN.
    Words words;
    words.Add("-of").Add("VRT").Add("-r").Add("bilinear").Add("-ot").Add("Float64");
    words.Add("-dstnodata").Add("nan").Add("-tr").Add(cell).Add(cell);
    if (!target.empty()) words.Add("-t_srs").Add(target);
    if (raster->nodata_) words.Add("-srcnodata").Add(*raster->nodata_);
    GDALWarpAppOptions* options = GDALWarpAppOptionsNew(words.List(), nullptr);
    GDALDatasetH warped = GDALWarp("", nullptr, 1, &current, options, nullptr);
    GDALWarpAppOptionsFree(options);
    if (warped == nullptr) {
      message = LastGdalError("GDAL could not reproject the raster");
      return nullptr;
    }
    raster->steps_.push_back(warped);
    current = warped;
    raster->nodata_ = std::numeric_limits<double>::quiet_NaN();
    raster->warped_ = true;
  }
  raster->width_ = GDALGetRasterXSize(current);
  raster->height_ = GDALGetRasterYSize(current);
  const double spacing = request.spacing ? *request.spacing
                         : georeferenced ? cell * unitsOfTarget * request.unitsPerMetre
                                         : 32.0;
  if (!(spacing >= 1.0) || !std::isfinite(spacing) || spacing > 3.0e38) {
    message = Text("cells of %.6g m at %g units a metre are ", cell * unitsOfTarget, request.unitsPerMetre) +
              Text(
                  "%.6g units apart: a grid's spacing takes 1 or more (give --units-per-metre, --resolution "
                  "or --spacing)",
                  spacing);
    return nullptr;
  }
  raster->spacing_ = static_cast<float>(spacing);
  double placed[6];
  OGRSpatialReferenceH placedSrs = GDALGetSpatialRef(current);
  if (georeferenced && placedSrs != nullptr && GDALGetGeoTransform(current, placed) == CE_None) {
    // Samples stand at the pixels' centres.
    raster->placement_[0] = placed[0] + 0.5 * placed[1] + 0.5 * placed[2];
    raster->placement_[1] = placed[3] + 0.5 * placed[4] + 0.5 * placed[5];
    raster->placement_[2] = placed[1];
    raster->placement_[3] = placed[5];
    const char* authority = OSRGetAuthorityName(placedSrs, nullptr);
    const char* code = OSRGetAuthorityCode(placedSrs, nullptr);
    if (authority != nullptr && code != nullptr) {
      raster->crs_ = std::string(authority) + ":" + code;
    } else {
      char* wkt = nullptr;
      OSRExportToWkt(placedSrs, &wkt);
      raster->crs_ = wkt ? wkt : "";
      CPLFree(wkt);
    }
  }
  return raster;
}

GDALRasterBandH ElevationRaster::Band() const {
  return GDALGetRasterBand(steps_.empty() ? source_ : steps_.back(), steps_.empty() ? request_.band : 1);
}

std::optional<std::string> ElevationRaster::ReadWindow(int64_t left, int64_t windowTop, int32_t width,
                                                       int32_t height, int32_t* out, Scan& scan,
                                                       const std::function<void(double)>& onProgress) {
  GDALRasterBandH band = Band();
  int blockWidth = 0, blockHeight = 0;
  GDALGetBlockSize(band, &blockWidth, &blockHeight);
  blockWidth = std::max(blockWidth, 1);
  blockHeight = std::max(blockHeight, 1);
  // Types whose every value a float holds exactly are read as floats straight into the grid's
  // samples, each converted in its own place: no buffer beside the grid.
  const GDALDataType type = GDALGetRasterDataType(band);
  const bool inPlace = out != nullptr && (type == GDT_Byte || type == GDT_Int16 || type == GDT_UInt16 ||
                                          type == GDT_Float32 || type == GDT_CInt16 || type == GDT_CFloat32);
  // Whole blocks of rows, as many as the window holds; without a grid to fill also whole blocks of
  // columns, so that a wide raster's strip fits the window.
  int64_t rows = std::max<int64_t>(1, kWindowValues / width);
  rows = std::min<int64_t>(height, std::max<int64_t>(blockHeight, rows / blockHeight * blockHeight));
  int64_t columns = width;
  if (out == nullptr) {
    columns = std::max<int64_t>(1, kWindowValues / rows);
    columns = std::min<int64_t>(width, std::max<int64_t>(blockWidth, columns / blockWidth * blockWidth));
  }
  std::vector<double> window(inPlace ? 0 : static_cast<size_t>(rows * columns));
  const double nodata = nodata_.value_or(0.0);
  const bool matchNodata = nodata_ && !std::isnan(*nodata_);
  const double scale = valueScale_, offset = valueOffset_, perValue = heightPerValue_;
  // What one row of a strip found: its holes, its lowest height, where a value became no height.
  struct RowTally {
    uint64_t holes = 0;
    int32_t lowest = std::numeric_limits<int32_t>::max();
    int32_t failedAt = -1;
  };
  // One value into its sample (a hole, or its height); false when it becomes no height. Rounded to
  // the nearest integer, ties to even, as nearbyint rounds: adding and taking away 1.5 x 2^52 leaves
  // a double of magnitude below 2^31 on the integer nearest it.
  const auto convert = [nodata, matchNodata, scale, offset, perValue](double value, int32_t& sample,
                                                                      RowTally& tally) {
    constexpr double kRound = 6755399441055744.0;
    if (std::isnan(value) || (matchNodata && value == nodata)) {
      sample = kHole;
      ++tally.holes;
      return true;
    }
    const double exact = (value * scale + offset) * perValue;
    if (!(std::fabs(exact) < 2147483648.0)) return false;
    const double h = (exact + kRound) - kRound;
    if (!(h > kHole && h <= std::numeric_limits<int32_t>::max())) return false;
    sample = static_cast<int32_t>(h);
    tally.lowest = std::min(tally.lowest, sample);
    return true;
  };
  std::vector<RowTally> tallies(static_cast<size_t>(rows));
  for (int64_t top = 0; top < height; top += rows) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(rows, height - top));
    for (int64_t first = 0; first < width; first += columns) {
      const int32_t across = static_cast<int32_t>(std::min<int64_t>(columns, width - first));
      int32_t* to = out != nullptr ? out + top * width + first : nullptr;
      CPLErrorReset();
      const CPLErr read =
          inPlace
              ? GDALRasterIO(band, GF_Read, static_cast<int>(left + first), static_cast<int>(windowTop + top),
                             across, count, to, across, count, GDT_Float32, 0,
                             static_cast<GSpacing>(width) * sizeof(int32_t))
              : GDALRasterIO(band, GF_Read, static_cast<int>(left + first), static_cast<int>(windowTop + top),
                             across, count, window.data(), across, count, GDT_Float64, 0, 0);
      if (read != CE_None) return LastGdalError("GDAL could not read the raster");
      // Row by row, each on its own (a failed row keeps its value for the message), on a few
      // threads where the strip is large.
      const auto convertRow = [&](size_t y) {
        int32_t* row = to != nullptr ? to + static_cast<int64_t>(y) * width : nullptr;
        const double* values = inPlace ? nullptr : window.data() + y * across;
        RowTally tally;  // kept in registers: the rows' stores cannot touch it
        int32_t x = 0;
        if (inPlace) {
          for (; x < across; ++x) {
            float stored;
            std::memcpy(&stored, row + x, sizeof stored);
            if (!convert(stored, row[x], tally)) break;
          }
        } else if (row != nullptr) {
          for (; x < across && convert(values[x], row[x], tally); ++x) {
          }
        } else {
          for (int32_t sample = 0; x < across && convert(values[x], sample, tally); ++x) {
          }
        }
        if (x < across) tally.failedAt = x;
        tallies[y] = tally;
      };
      const bool large = int64_t{count} * across >= kParallelValues;
      ParallelFor(static_cast<size_t>(count), large ? kConvertThreads : 1, convertRow);
      for (int32_t y = 0; y < count; ++y) {
        const RowTally& tally = tallies[y];
        if (tally.failedAt >= 0) {
          const double value = inPlace ? static_cast<double>(std::bit_cast<float>(
                                             to[static_cast<int64_t>(y) * width + tally.failedAt]))
                                       : window[static_cast<size_t>(y) * across + tally.failedAt];
          return Text(
              "a value of %.9g becomes the height %.9g, beyond the grid's heights (give a smaller "
              "--units-per-metre or --z-scale)",
              value, std::nearbyint((value * valueScale_ + valueOffset_) * heightPerValue_));
        }
        scan.holes += tally.holes;
        scan.lowest = std::min(scan.lowest, tally.lowest);
      }
    }
    if (onProgress) onProgress(static_cast<double>(top + count) / height * 0.8);
  }
  return std::nullopt;
}

std::optional<std::string> ElevationRaster::Interpolate(
    int32_t* samples, int32_t width, int32_t height, double reach,
    const std::function<void(double fraction)>& onProgress) {
  // GDAL's fill over the samples themselves: a band in memory that is them.
  GDALDatasetH memory = GDALCreate(GDALGetDriverByName("MEM"), "", width, height, 0, GDT_Int32, nullptr);
  if (memory == nullptr) return LastGdalError("GDAL could not fill the nodata samples");
  char pointer[64];
  std::snprintf(pointer, sizeof pointer, "DATAPOINTER=%p", static_cast<void*>(samples));
  char* addOptions[] = {pointer, nullptr};
  std::optional<std::string> failure;
  if (GDALAddBand(memory, GDT_Int32, addOptions) != CE_None) {
    failure = LastGdalError("GDAL could not fill the nodata samples");
  } else {
    GDALRasterBandH target = GDALGetRasterBand(memory, 1);
    GDALSetRasterNoDataValue(target, kHole);
    const bool inMemory = int64_t{width} * height <= kFillIndexInMemory;
    if (!inMemory) {
      const char* tmp = std::getenv("TMPDIR");
      CPLSetConfigOption("CPL_TMPDIR", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    }
    char driver[] = "TEMP_FILE_DRIVER=MEM";
    char* fillOptions[] = {inMemory ? driver : nullptr, nullptr};
    struct Reporter {
      const std::function<void(double)>* report;
    } reporter{&onProgress};
    const GDALProgressFunc progress = [](double done, const char*, void* data) -> int {
      const auto* to = static_cast<Reporter*>(data);
      if (*to->report) (*to->report)(0.8 + 0.2 * done);
      return 1;
    };
    if (GDALFillNodata(target, nullptr, reach, 0, 0, fillOptions, progress, &reporter) != CE_None) {
      failure = LastGdalError("GDAL could not fill the nodata samples");
    }
  }
  GDALClose(memory);
  return failure;
}

std::optional<std::string> ElevationRaster::EmptyWindow() const {
  const bool nodataIsNan = nodata_ && std::isnan(*nodata_);
  return nodata_ && !nodataIsNan
             ? Text("every sample of the raster is nodata (%.9g): there is no height to keep", *nodata_)
             : std::string("every sample of the raster is nodata: there is no height to keep");
}

std::optional<std::string> ElevationRaster::Read(HeightGrid& grid,
                                                 const std::function<void(double fraction)>& onProgress) {
  Scan scan;
  if (auto failure = ReadWindow(0, 0, grid.width, grid.height, grid.samples.data(), scan, onProgress))
    return failure;
  const uint64_t holes = scan.holes;
  const int32_t lowest = scan.lowest;
  emptyWindow_ = holes == grid.samples.size();
  if (holes == 0) return std::nullopt;
  if (emptyWindow_) return EmptyWindow();
  // After a reprojection the corners of the new rectangle lie outside the raster: no data either.
  const std::string what = std::to_string(holes) + (holes == 1 ? " sample had" : " samples had") +
                           " no data" + (warped_ ? " or lay outside the reprojected raster" : "");
  filled_ += holes;
  const auto setHoles = [&](int32_t value) {
    std::replace(grid.samples.begin(), grid.samples.end(), kHole, value);
  };
  if (request_.fill == NodataFill::kLowest) {
    setHoles(lowest);
    notes_.push_back(what + Text(", set to the lowest height %.0f", lowest));
    return std::nullopt;
  }
  if (request_.fill == NodataFill::kHeight) {
    setHoles(request_.fillHeight);
    notes_.push_back(what + Text(", set to height %.0f", request_.fillHeight));
    return std::nullopt;
  }
  // No search limit: every hole is filled from the valid samples around it, however wide.
  if (auto failure = Interpolate(grid.samples.data(), grid.width, grid.height,
                                 std::max(grid.width, grid.height), onProgress))
    return failure;
  const uint64_t unreached =
      static_cast<uint64_t>(std::count(grid.samples.begin(), grid.samples.end(), kHole));
  setHoles(lowest);
  notes_.push_back(what + ", filled by interpolation" +
                   (unreached > 0 ? Text(" (%.0f beyond its reach set to the lowest height)",
                                         static_cast<double>(unreached))
                                  : std::string()));
  return std::nullopt;
}

std::optional<std::string> ElevationRaster::RasterLowest(int32_t& lowest) {
  if (!rasterLowest_) {
    Scan scan;
    if (auto failure = ReadWindow(0, 0, static_cast<int32_t>(width_), static_cast<int32_t>(height_), nullptr,
                                  scan, nullptr))
      return failure;
    if (scan.holes == static_cast<uint64_t>(width_ * height_)) return EmptyWindow();
    rasterLowest_ = scan.lowest;
  }
  lowest = *rasterLowest_;
  return std::nullopt;
}

std::optional<std::string> ElevationRaster::ReadTile(HeightGrid& grid, int64_t left, int64_t top) {
  Scan scan;
  if (auto failure = ReadWindow(left, top, grid.width, grid.height, grid.samples.data(), scan, nullptr))
    return failure;
  emptyWindow_ = scan.holes == grid.samples.size();
  if (scan.holes == 0) return std::nullopt;
  if (emptyWindow_) return EmptyWindow();
  filled_ += scan.holes;
  const auto setHoles = [&](int32_t value) {
    std::replace(grid.samples.begin(), grid.samples.end(), kHole, value);
  };
  int32_t lowest = 0;
  if (request_.fill == NodataFill::kHeight) {
    setHoles(request_.fillHeight);
    return std::nullopt;
  }
  if (request_.fill == NodataFill::kInterpolate) {
    // The fill of a sample reaches kTileFillReach samples at most, so the window and that margin
    // around it give each sample of the tile the fill the whole raster gives it: neighbours agree.
    const int64_t aroundLeft = std::max<int64_t>(0, left - kTileFillReach);
    const int64_t aroundTop = std::max<int64_t>(0, top - kTileFillReach);
    const int32_t aroundWidth =
        static_cast<int32_t>(std::min(width_, left + grid.width + kTileFillReach) - aroundLeft);
    const int32_t aroundHeight =
        static_cast<int32_t>(std::min(height_, top + grid.height + kTileFillReach) - aroundTop);
    // The larger window takes the place of the tile's samples and becomes them: never both at once.
    const size_t samples = grid.samples.size();
    std::vector<int32_t>().swap(grid.samples);
    std::vector<int32_t> around(static_cast<size_t>(aroundWidth) * aroundHeight);
    Scan aroundScan;
    if (auto failure =
            ReadWindow(aroundLeft, aroundTop, aroundWidth, aroundHeight, around.data(), aroundScan, nullptr))
      return failure;
    if (auto failure = Interpolate(around.data(), aroundWidth, aroundHeight, kTileFillReach, nullptr))
      return failure;
    // The tile's rows to the front in order: each moves to an earlier place, or stays.
    for (int32_t y = 0; y < grid.height; ++y) {
      const int32_t* from =
          &around[static_cast<size_t>(top - aroundTop + y) * aroundWidth + (left - aroundLeft)];
      std::memmove(&around[static_cast<size_t>(y) * grid.width], from,
                   static_cast<size_t>(grid.width) * sizeof(int32_t));
    }
    around.resize(samples);
    grid.samples.swap(around);
    const uint64_t unreached =
        static_cast<uint64_t>(std::count(grid.samples.begin(), grid.samples.end(), kHole));
    unreached_ += unreached;
    if (unreached == 0) return std::nullopt;
  }
  if (auto failure = RasterLowest(lowest)) return failure;
  setHoles(lowest);
  return std::nullopt;
}

std::string ElevationRaster::TileFillNote() const {
  const std::string what = std::to_string(filled_) +
                           (filled_ == 1 ? " sample of the tiles had" : " samples of the tiles had") +
                           " no data" + (warped_ ? " or lay outside the reprojected raster" : "");
  if (request_.fill == NodataFill::kHeight) return what + Text(", set to height %.0f", request_.fillHeight);
  if (request_.fill == NodataFill::kLowest)
    return what + Text(", set to the raster's lowest height %.0f", rasterLowest_.value_or(0));
  std::string note =
      what + Text(", filled by interpolation from the samples within %.0f of them", kTileFillReach);
  if (unreached_ > 0) {
    note += Text(" (%.0f beyond that reach set to the raster's lowest height %.0f)",
                 static_cast<double>(unreached_), rasterLowest_.value_or(0));
  }
  return note;
}
