// import: a heightmap picture (BMP, PNG, PGM or RAW, told by content) or an elevation raster that
// GDAL reads into a new grid.

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "tools/Commands.h"
#include "tools/Georeference.h"
#include "tools/Progress.h"
#include "tools/formats/ElevationRaster.h"
#include "tools/formats/HeightmapInput.h"
#include "tools/formats/PngHeightmap.h"

namespace {

constexpr char kCouldNotReadPictureMessage[] = "Couldn't read %s!";
constexpr float kDefaultSpacing = 32.0f;
// A tile's side by default: 256 x 256 cells, whose T3D brush (some 130,000 polygons) a level editor
// still takes in one paste.
constexpr int64_t kDefaultTileSamples = 257;

struct PixelWindow {
  int32_t x, y, width, height;
};

// "X,Y,W,H": four whole numbers, X and Y from 0, W and H from 1.
std::optional<PixelWindow> ParseWindow(const std::string& text) {
  int32_t parts[4];
  size_t at = 0;
  for (int i = 0; i < 4; ++i) {
    // The last number runs to the end of the text, the others to their comma. "10,20,300,200" is
    // cut at 2, 5 and 9 and then at its length, 13; with fewer than three commas the search finds
    // none and the text is refused.
    const size_t comma = i < 3 ? text.find(',', at) : text.size();
    if (comma == std::string::npos) return std::nullopt;
    const auto value = ParseNumber<int32_t>(std::string_view(text).substr(at, comma - at));
    if (!value) return std::nullopt;
    parts[i] = *value;
    at = comma + 1;
  }
  if (parts[0] < 0 || parts[1] < 0 || parts[2] < 1 || parts[3] < 1) return std::nullopt;
  return PixelWindow{parts[0], parts[1], parts[2], parts[3]};
}

// What the command line asks of the picture beyond its size: read before the picture is.
struct PictureOptions {
  std::optional<RawSize> raw;
  std::optional<PixelWindow> crop;
  std::optional<uint16_t> nodata;
  std::optional<int32_t> fill;
};

// Judges the options before there is a picture: whether a crop fits and whether a fill height lies
// in the mapped range is settled later, by PictureImport and NodataReplacement. The result is the
// reason for a refusal, or nothing.
std::optional<std::string> ParsePictureOptions(const Arguments& arguments, PictureOptions& options) {
  if (const auto size = arguments.Option("--raw")) {
    const auto parsed = ParseSize(*size);
    if (!parsed || parsed->width < 1 || parsed->height < 1) return "--raw takes WIDTHxHEIGHT in pixels: " + *size;
    options.raw = RawSize{parsed->width, parsed->height};
  }
  if (const auto text = arguments.Option("--crop")) {
    options.crop = ParseWindow(*text);
    if (!options.crop) {
      return "--crop takes X,Y,WIDTH,HEIGHT in pixels (X, Y from 0; WIDTH, HEIGHT from 1): " + *text;
    }
  }
  if (const auto text = arguments.Option("--nodata")) {
    // Read as 32 bits and narrowed only after the range test; 65536 cut straight down to 16 bits
    // would become 0.
    const auto value = ParseNumber<int32_t>(*text);
    if (!value || *value < 0 || *value > 65535) return "--nodata takes a picture value 0 to 65535: " + *text;
    options.nodata = static_cast<uint16_t>(*value);
  }
  if (const auto text = arguments.Option("--fill")) {
    if (!options.nodata) return "--fill gives the height of nodata samples: give --nodata V too";
    // fill stays empty, which TwoReadings takes as the wish for the lowest valid value. This
    // returns at once, so an option handled after --fill would be skipped here.
    if (*text == "lowest") return std::nullopt;  // the default
    options.fill = ParseNumber<int32_t>(*text);
    if (!options.fill) return "--fill takes a whole height: " + *text;
  }
  return std::nullopt;
}

// The picture's rows into a new grid as they are decoded, so that the picture is never held: its
// size is checked and the grid made once the header is in; each row is then cropped, its nodata
// values counted (and set to their replacement, once known) and resampled.
class PictureImport final : public HeightmapRows {
 public:
  PictureImport(Invocation& call, const PictureOptions& options, const GridValues& values, bool ownSize,
                const HeightMapping& mapping, bool keep, ResampleFilter filter)
      : call_(call), options_(options), values_(values), ownSize_(ownSize), mapping_(mapping), keep_(keep),
        filter_(filter) {}

  // Without --fill the nodata values' replacement, the lowest valid value, is known only once the
  // picture is read: a first reading counts, a second one resamples with the replacement.
  bool TwoReadings() const { return options_.nodata && !options_.fill; }
  // To be called between the two readings. Counting stops, since the same values would be counted
  // twice, and the rows now go to the resampler with their nodata values replaced.
  void SecondReading(uint16_t replacement) {
    countOnly_ = false;
    counting_ = false;
    replacement_ = replacement;
  }

  // Returning false stops the decoding. The cause has been told by then, except when a second
  // reading finds another header: that one is silent, and RunImport gives its message.
  bool Begin(const HeightmapHeader& header) override {
    if (grid_) {  // a further reading of the same picture, which must not have changed meanwhile
      if (header.width != header_.width || header.height != header_.height ||
          header.maxValue != header_.maxValue || header.bottomUp != header_.bottomUp) {
        return false;
      }
      resampler_.emplace(*grid_, picture_, mapping_, filter_);
      return true;
    }
    header_ = header;
    maxValue_ = header.maxValue;
    // The range can only be set here, as the header tells the largest value: where that is 255 the
    // range is 0 to 255, and each value becomes the height of the same number.
    if (keep_) mapping_ = HeightMapping{0, static_cast<int32_t>(header.maxValue)};
    // header_ stays as read, for the comparison in a second reading; only this copy shrinks to the
    // crop.
    picture_ = header;
    if (const auto& crop = options_.crop) {
      // The sums are made in 64 bits, because X 2147483647 plus a width of 1 would overflow 32.
      if (int64_t{crop->x} + crop->width > header.width || int64_t{crop->y} + crop->height > header.height) {
        status_ = call_.UsageError(Format("--crop %d,%d,%d,%d reaches past the picture of %dx%d pixels", crop->x,
                                          crop->y, crop->width, crop->height, header.width, header.height));
        return false;
      }
      picture_.width = crop->width;
      picture_.height = crop->height;
    }
    if (ownSize_) {
      // Pixels are samples, and cells lie between them: 257 pixels across make 256 cells. A single
      // pixel would make none, hence the minimum of 2 each way.
      values_.cells = CellSize{picture_.width - 1, picture_.height - 1};
      if (picture_.width < 2 || picture_.height < 2) {
        ReportError(Format("a picture of %dx%d pixels makes no grid at its own size: it takes at least 2x2",
                           picture_.width, picture_.height));
        return false;
      }
      // Asked ahead of MakeGrid, so that the message can name the picture's pixels and the ways to
      // take fewer of them.
      if (const auto refusal = GridSizeRefusal(values_.cells)) {
        ReportError(Format("the picture's %dx%d pixels are too many samples: ", picture_.width, picture_.height) +
                    *refusal + "; give --crop or WIDTHxHEIGHT SCALE");
        return false;
      }
    }
    grid_ = MakeGrid(values_, call_.grid);
    if (!grid_) return false;
    countOnly_ = TwoReadings();
    // --fill's value, where it lies within the heights (else that is said once the values are counted).
    if (options_.nodata && options_.fill && *options_.fill >= mapping_.low && *options_.fill <= mapping_.high) {
      replacement_ = static_cast<uint16_t>(MapHeightToValue(*options_.fill, maxValue_, mapping_));
    }
    row_.resize(static_cast<size_t>(picture_.width));
    resampler_.emplace(*grid_, picture_, mapping_, filter_);
    return true;
  }

  bool Row(int32_t y, const uint16_t* values) override {
    int32_t left = 0;
    if (const auto& crop = options_.crop) {
      // y counts the whole picture's rows. Those outside the crop answer true, which lets the
      // decoding go on. The sum cannot overflow: Begin has checked it against the picture's
      // height.
      if (y < crop->y || y >= crop->y + crop->height) return true;
      y -= crop->y;
      left = crop->x;
    }
    std::copy(values + left, values + left + picture_.width, row_.begin());
    if (const auto nodata = options_.nodata) {
      for (uint16_t& value : row_) {
        // Only rows and columns inside the crop get here, so the lowest value and the count are
        // those of the crop, not of the whole picture.
        if (value != *nodata) {
          if (counting_ && value < lowest_) lowest_ = value;
          continue;
        }
        if (counting_) ++nodataCount_;
        if (replacement_) value = *replacement_;
      }
    }
    if (!countOnly_) resampler_->Row(y, row_.data());
    return true;
  }

  HeightGrid* Grid() const { return grid_.get(); }
  const HeightMapping& Mapping() const { return mapping_; }
  uint32_t MaxValue() const { return maxValue_; }
  uint64_t NodataCount() const { return nodataCount_; }
  // The lowest value that is not nodata, once counted; none when every value is.
  std::optional<uint16_t> LowestValid() const {
    // lowest_ begins at 0x10000, one above the largest 16-bit value, so a value still up there
    // means that no valid one was met; 65535 as a start could not be told from a real sample.
    if (lowest_ > 0xFFFF) return std::nullopt;
    return static_cast<uint16_t>(lowest_);
  }
  // What the command ends with when Begin refused the picture.
  int Status() const { return status_; }

 private:
  // This and options_ are references, so the invocation and the options must outlive the import.
  Invocation& call_;
  const PictureOptions& options_;
  GridValues values_;
  bool ownSize_;
  HeightMapping mapping_;
  bool keep_;
  ResampleFilter filter_;
  HeightmapHeader header_;   // as read
  HeightmapHeader picture_;  // as cropped
  uint32_t maxValue_ = 255;
  std::unique_ptr<HeightGrid> grid_;
  std::optional<HeightmapResampler> resampler_;
  std::vector<uint16_t> row_;
  // Together with counting_ this marks the phase: a single reading has false and true here, the
  // first of two true and true, and the second false and false.
  bool countOnly_ = false;
  bool counting_ = true;
  std::optional<uint16_t> replacement_;
  uint64_t nodataCount_ = 0;
  uint32_t lowest_ = 0x10000;
  int status_ = kExitFailed;
};

// The replacement of the nodata values (the lowest valid one, or --fill's height) once they are
// counted; the message when there is none, with the exit status.
std::optional<std::string> NodataReplacement(const PictureImport& import, const PictureOptions& options,
                                             uint16_t& replacement, int& status) {
  status = kExitFailed;
  const std::optional<uint16_t> lowest = import.LowestValid();
  // Checked with --fill too: a picture of nothing but nodata is refused even where a height to
  // fill with is given.
  if (!lowest) {
    return Format("every sample of the picture is the nodata value %u: there is no height to keep",
                  unsigned{*options.nodata});
  }
  replacement = *lowest;
  if (options.fill) {
    const HeightMapping& mapping = import.Mapping();
    if (*options.fill < mapping.low || *options.fill > mapping.high) {
      status = kExitUsage;
      return Format("--fill %d lies outside the heights %d:%d that the picture maps onto", *options.fill,
                    mapping.low, mapping.high);
    }
    // The replacement is a picture value, not a height, because it goes in before the mapping.
    // With 256 values spread over heights 0 to 65535 most heights cannot be met exactly, which is
    // why RunImport's note tells the height that came out.
    replacement = static_cast<uint16_t>(MapHeightToValue(*options.fill, import.MaxValue(), mapping));
  }
  return std::nullopt;
}

// The options that only elevation rasters take.
constexpr const char* kRasterOnlyOptions[] = {"--band", "--units-per-metre", "--z-scale", "--t-srs", "--resolution"};

std::string InputName(const std::string& path) {
  return path == "-" ? "standard input" : path;
}

// True when the file starts as one of the pictures our own readers take (PNG, PGM, BMP).
bool OwnReadersClaim(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return true;  // their messages tell why it cannot be read
  std::vector<uint8_t> head(8);
  // Cut to what was read, so that a file of 3 bytes is judged by 3 bytes and not by zeros after
  // them.
  head.resize(std::fread(head.data(), 1, head.size(), file));
  std::fclose(file);
  return LooksLikePng(head) || LooksLikePgm(head) || (head.size() >= 2 && head[0] == 'B' && head[1] == 'M');
}

std::optional<double> PositiveNumber(const std::string& text) {
  const auto value = ParseNumber<double>(text);
  // The test for finite numbers is needed for nan too, as nan <= 0.0 is false and would let it
  // through.
  if (!value || !std::isfinite(*value) || *value <= 0.0) return std::nullopt;
  return value;
}

// The request that import's options make of an elevation raster; the reason when one is refused.
std::optional<std::string> ParseElevationRequest(const Arguments& arguments, ElevationRequest& request) {
  // An import with --raw never gets here, since RunImport takes it for a picture; RunTile has no
  // such step before it and relies on this refusal.
  for (const char* name : {"--heights", "--raw", "--filter"}) {
    if (arguments.Has(name)) {
      return std::string(name) +
             " is for pictures: an elevation raster's heights are its metres times --units-per-metre and --z-scale";
    }
  }
  if (const auto text = arguments.Option("--band")) {
    const auto band = ParseNumber<int32_t>(*text);
    if (!band || *band < 1) return "--band takes a band number from 1: " + *text;
    request.band = *band;
  }
  if (const auto text = arguments.Option("--units-per-metre")) {
    const auto value = PositiveNumber(*text);
    if (!value) return "--units-per-metre takes a number above 0: " + *text;
    request.unitsPerMetre = *value;
  }
  if (const auto text = arguments.Option("--z-scale")) {
    const auto value = PositiveNumber(*text);
    if (!value) return "--z-scale takes a number above 0: " + *text;
    request.zScale = *value;
  }
  if (const auto text = arguments.Option("--resolution")) {
    const auto value = PositiveNumber(*text);
    if (!value) return "--resolution takes a cell size in metres above 0: " + *text;
    request.resolution = *value;
  }
  if (const auto text = arguments.Option("--t-srs")) {
    if (text->empty()) return "--t-srs takes a coordinate system (EPSG:32632, say)";
    request.targetSrs = *text;
  }
  if (const auto text = arguments.Option("--spacing")) {
    // The size 1x1 is only there to complete the call, so that the spacing is judged by the same
    // rule as SCALE.
    GridValues parsed{};
    if (const auto reason = ParseGridValues("1x1", *text, parsed)) return reason;
    request.spacing = parsed.scale;
  }
  if (const auto text = arguments.Option("--crop")) {
    const auto window = ParseWindow(*text);
    if (!window) return "--crop takes X,Y,WIDTH,HEIGHT in pixels (X, Y from 0; WIDTH, HEIGHT from 1): " + *text;
    request.crop = ElevationRequest::Window{window->x, window->y, window->width, window->height};
  }
  if (const auto text = arguments.Option("--nodata")) {
    const auto value = ParseNumber<double>(*text);
    // Only an infinity is refused here: a nan that parses is kept, as rasters do mark gaps with
    // it.
    if (!value || std::isinf(*value)) return "--nodata takes a raster value: " + *text;
    request.nodata = *value;
  }
  if (const auto text = arguments.Option("--fill")) {
    if (*text == "lowest") {
      request.fill = NodataFill::kLowest;
    } else if (const auto height = ParseNumber<int32_t>(*text); height && *height != INT32_MIN) {
      request.fill = NodataFill::kHeight;
      request.fillHeight = *height;
    } else {
      return "--fill takes lowest or a whole height: " + *text;
    }
  }
  return std::nullopt;
}

// import RASTER OUT.scg: the raster through GDAL, one sample a cell of the (reprojected) raster.
// The raster opened through GDAL, or nothing after the messages; `makes` names what it is cut into
// ("grid", "tile") where it is too small for one.
std::unique_ptr<ElevationRaster> OpenRaster(const std::string& path, const ElevationRequest& request,
                                            const char* makes) {
  std::string message;
  std::unique_ptr<ElevationRaster> raster = ElevationRaster::Open(path, request, message);
  if (!raster) {
    ReportError(message);
    ReportError(Format(kCouldNotReadPictureMessage, path.c_str()));
    return nullptr;
  }
  if (raster->Width() < 2 || raster->Height() < 2) {
    ReportError(Format("a raster of %lldx%lld samples makes no %s: it takes at least 2x2",
                       static_cast<long long>(raster->Width()), static_cast<long long>(raster->Height()), makes));
    return nullptr;
  }
  return raster;
}

// The order keeps the pair of files in step: the sidecar is written only after the grid has been
// committed, so a failed import does not put a new place beside an old grid. Reading takes the
// first 0.7 of the progress and writing the rest.
int RunRasterImport(Invocation& call, const std::string& path, const std::string& outPath) {
  if (call.arguments.positional.size() != 2) {
    return call.UsageError(
        "an elevation raster is imported at its own cells (RASTER OUT.scg); --resolution M sets their size");
  }
  ElevationRequest request;
  if (const auto reason = ParseElevationRequest(call.arguments, request)) return call.UsageError(*reason);
  if (!GridOutputAllowed(call, outPath)) return kExitFailed;
  Progress progress("import");
  const std::unique_ptr<ElevationRaster> raster = OpenRaster(path, request, "grid");
  if (!raster) return kExitFailed;
  // The raster's sizes are 64-bit and cells 32-bit. Clamping leaves an oversized raster oversized
  // for the check below, whereas plain narrowing would turn 4294967297 cells into 1.
  const CellSize cells{static_cast<int32_t>(std::min<int64_t>(raster->Width() - 1, INT32_MAX)),
                       static_cast<int32_t>(std::min<int64_t>(raster->Height() - 1, INT32_MAX))};
  if (const auto refusal = GridSizeRefusal(cells)) {
    ReportError(Format("the raster's %lldx%lld samples are too many: ", static_cast<long long>(raster->Width()),
                       static_cast<long long>(raster->Height())) +
                *refusal + "; give --crop or a larger --resolution");
    return kExitFailed;
  }
  const std::unique_ptr<HeightGrid> grid = MakeGrid(GridValues{cells, raster->Spacing()}, call.grid);
  if (!grid) return kExitFailed;
  if (const auto failure = raster->Read(*grid, [&](double done) { progress.SetPart(0.0, 0.7, done); })) {
    ReportError(*failure);
    return kExitFailed;
  }
  for (const std::string& note : raster->Notes()) ReportNote(note);
  progress.Set(0.7);
  const int status = WriteGrid(*grid, outPath, &progress, 0.7);
  if (status != kExitDone || outPath == "-") return status;
  std::optional<Georeference> georeference;
  // Without a CRS georeference stays empty, and WriteGeoreference then removes a sidecar that an
  // earlier grid left at this path.
  if (!raster->Crs().empty()) {
    const double* at = raster->Placement();
    georeference = Georeference{raster->Crs(), at[0], at[1], at[2], at[3]};
  }
  if (const auto failure = WriteGeoreference(outPath, georeference)) {
    ReportError(*failure);
    return kExitFailed;
  }
  return kExitDone;
}

}  // namespace

// Cuts one open raster into grids, writing each with its sidecar and gathering a manifest line for
// it. The manifest is written last, so a run that fails midway leaves the tiles already made but
// no new manifest.
int RunTile(Invocation& call) {
  const std::string& path = call.arguments[0];
  const std::string& folder = call.arguments[1];
  int64_t side = kDefaultTileSamples;
  if (const auto text = call.arguments.Option("--tile-samples")) {
    const auto value = ParseNumber<int32_t>(*text);
    // At least 2 samples a side keep the step at 1 or more, and it is divided by below.
    if (!value || *value < 2 || *value > 8192) return call.UsageError("--tile-samples takes 2 to 8192: " + *text);
    side = *value;
  }
  ElevationRequest request;
  if (const auto reason = ParseElevationRequest(call.arguments, request)) return call.UsageError(*reason);
  Progress progress("tile");
  const std::unique_ptr<ElevationRaster> raster = OpenRaster(path, request, "tile");
  if (!raster) return kExitFailed;
  for (const std::string& note : raster->Notes()) ReportNote(note);
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    ReportError("Couldn't make the folder " + folder + ": " + error.message());
    return kExitFailed;
  }
  // Neighbours share their edge samples: tiles start side - 1 apart.
  const int64_t step = side - 1;
  // With the default side of 257 the step is 256: 513 samples give (513 - 2) / 256 + 1 = 2
  // columns, and 514 give 3, the last of them 2 samples wide. Taking 2 off keeps a last tile of
  // one sample, which has no cell, from arising.
  const int64_t columns = (raster->Width() - 2) / step + 1;
  const int64_t rows = (raster->Height() - 2) / step + 1;
  const double* placement = raster->Placement();
  std::string manifest = Format(
      "scarpwork tiles 1\nsamples %lld %lld\ntile-samples %lld\nspacing %.9g\ncrs %s\n"
      "# column row file first-sample-x first-sample-y width height x-units y-units x-crs y-crs\n",
      static_cast<long long>(raster->Width()), static_cast<long long>(raster->Height()), static_cast<long long>(side),
      raster->Spacing(), raster->Crs().empty() ? "none" : raster->Crs().c_str());
  uint64_t empty = 0;
  for (int64_t row = 0; row < rows; ++row) {
    for (int64_t column = 0; column < columns; ++column) {
      const int64_t left = column * step, top = row * step;
      const int64_t width = std::min(side, raster->Width() - left);
      const int64_t height = std::min(side, raster->Height() - top);
      const std::string name = Format("tile-%03lld-%03lld.scg", static_cast<long long>(column),
                                      static_cast<long long>(row));
      const std::unique_ptr<HeightGrid> grid =
          MakeGrid(GridValues{CellSize{static_cast<int32_t>(width - 1), static_cast<int32_t>(height - 1)},
                              raster->Spacing()},
                   call.grid);
      if (!grid) return kExitFailed;
      const double done = static_cast<double>(row * columns + column) / static_cast<double>(rows * columns);
      if (const auto failure = raster->ReadTile(*grid, left, top)) {
        // An empty window is no error by itself and only leaves out its tile; any other failure
        // ends the run.
        if (!raster->WindowWasEmpty()) {
          ReportError(*failure);
          return kExitFailed;
        }
        // The count reaches the number of tiles only when every one was empty, which can happen at
        // the last tile and no sooner.
        if (++empty == static_cast<uint64_t>(rows * columns)) {
          ReportError(*failure);  // no tile at all
          return kExitFailed;
        }
        continue;  // no valid sample: no tile
      }
      const std::string out = (std::filesystem::path(folder) / name).string();
      if (WriteGrid(*grid, out) != kExitDone) return kExitFailed;
      std::optional<Georeference> georeference;
      // The tile's first sample, stepped from the raster's: with an origin of 500000, a step of 10
      // and left at 256, x is 502560. A negative row step lowers y in the same way.
      const double x = placement[0] + static_cast<double>(left) * placement[2];
      const double y = placement[1] + static_cast<double>(top) * placement[3];
      if (!raster->Crs().empty()) georeference = Georeference{raster->Crs(), x, y, placement[2], placement[3]};
      if (const auto failure = WriteGeoreference(out, georeference)) {
        ReportError(*failure);
        return kExitFailed;
      }
      manifest += Format("%lld %lld %s %lld %lld %lld %lld %.9g %.9g %.15g %.15g\n", static_cast<long long>(column),
                         static_cast<long long>(row), name.c_str(), static_cast<long long>(left),
                         static_cast<long long>(top), static_cast<long long>(width), static_cast<long long>(height),
                         static_cast<double>(left) * raster->Spacing(), static_cast<double>(top) * raster->Spacing(),
                         x, y);
      progress.Set(done);
    }
  }
  if (raster->Filled() > 0) ReportNote(raster->TileFillNote());
  if (empty > 0) ReportNote(Format("%llu tiles held no valid sample and were left out", static_cast<unsigned long long>(empty)));
  SafeFileWriter writer;
  const std::string manifestPath = (std::filesystem::path(folder) / "manifest.txt").string();
  if (!OpenOutput(writer, manifestPath)) return kExitFailed;
  writer.Write(manifest.data(), manifest.size());
  const int status = CommitOutput(writer, manifestPath);
  if (status == kExitDone) progress.Done();
  return status;
}

// Sends the input down one of two ways: a raster that GDAL reads goes to RunRasterImport, and
// everything else is decoded here as a picture. For a picture the options are parsed before it is
// opened for decoding, then it is read once or twice, and the grid is written at the end.
int RunImport(Invocation& call) {
  const Arguments& arguments = call.arguments;
  // PICTURE OUT.scg takes the picture's own size, one sample a pixel; the four-argument form
  // resamples it to WIDTHxHEIGHT cells spaced SCALE apart.
  const bool ownSize = arguments.positional.size() == 2;
  const std::string& picturePath = arguments[0];
  // OUT is the last argument in both forms, at index 1 or 3.
  const std::string& outPath = arguments.positional.back();
  // The order of the tests matters. Raw data has no mark to be known by, standard input could not
  // be read again after a look at its head, and GDAL also reads PNG and BMP, so our own readers
  // are asked first.
  if (!arguments.Has("--raw") && picturePath != "-" && !OwnReadersClaim(picturePath) &&
      GdalReadsRaster(picturePath)) {
    return RunRasterImport(call, picturePath, outPath);
  }
  for (const char* name : kRasterOnlyOptions) {
    if (arguments.Has(name)) {
      return call.UsageError(std::string(name) +
                             " is for elevation rasters that GDAL reads (GeoTIFF, .hgt, .asc, .vrt), not pictures");
    }
  }
  GridValues values{};
  if (ownSize) {
    values.scale = kDefaultSpacing;
    if (const auto spacing = arguments.Option("--spacing")) {
      GridValues parsed{};
      if (const auto reason = ParseGridValues("1x1", *spacing, parsed)) return call.UsageError(*reason);
      values.scale = parsed.scale;
    }
  } else {
    if (arguments.Has("--spacing")) {
      return call.UsageError(
          "--spacing is for the picture's own size (PICTURE OUT.scg); SCALE gives it here");
    }
    if (const auto reason = ParseGridValues(arguments[1], arguments[2], values))
      return call.UsageError(*reason);
  }
  HeightMapping mapping;
  bool keep = false;
  if (const auto reason = ParseMappingOption(arguments, mapping, keep)) return call.UsageError(*reason);
  ResampleFilter filter = ResampleFilter::kNearest;
  if (const auto name = arguments.Option("--filter")) {
    if (*name == "bilinear") {
      filter = ResampleFilter::kBilinear;
    } else if (*name != "nearest") {
      return call.UsageError("--filter takes nearest or bilinear, not " + *name);
    }
  }
  PictureOptions options;
  if (const auto reason = ParsePictureOptions(arguments, options)) return call.UsageError(*reason);
  if (!GridOutputAllowed(call, outPath)) return kExitFailed;

  // Reading, decoding, resampling and writing: each a share of the work by what it takes.
  Progress progress("import");
  std::string reason;
  // A null input is not acted on at once: its reason is kept for the failure branch below, while a
  // reading puts the decoder's message in its place.
  const std::unique_ptr<HeightmapInput> input = HeightmapInput::Open(picturePath, reason);
  PictureImport import(call, options, values, ownSize, mapping, keep, filter);
  // Decoding has the part from 0.2 to 0.5; two readings share it, 0.2 to 0.35 and 0.35 to 0.5.
  const double decoded = import.TwoReadings() ? 0.35 : 0.5;
  const auto decode = [&](double from, double to) {
    HeightmapReadResult read =
        DecodeHeightmap(*input, options.raw, import, [&](double done) { progress.SetPart(from, to, done); });
    // When the system failed to deliver the bytes, its reason is told in place of the decoder's.
    if (input->error() != 0) read.message = InputName(picturePath) + ": " + std::strerror(input->error());
    return read;
  };
  HeightmapReadResult read;
  if (input) {
    progress.Set(0.2);
    read = decode(0.2, decoded);
    reason = read.message;
  }
  // Begin has told its reason already, so only its status is passed on.
  if (read.stopped) return import.Status();
  if (!read.whole) {
    if (!reason.empty()) ReportError(reason);
    ReportError(Format(kCouldNotReadPictureMessage, InputName(picturePath).c_str()));
    return kExitFailed;
  }
  if (options.nodata) {
    uint16_t replacement = 0;
    int status = kExitFailed;
    if (const auto failure = NodataReplacement(import, options, replacement, status)) {
      if (status == kExitUsage) return call.UsageError(*failure);
      ReportError(*failure);
      return kExitFailed;
    }
    if (import.TwoReadings()) {
      progress.Set(decoded);
      import.SecondReading(replacement);
      read = decode(decoded, 0.5);
      // A reading refused by Begin over a changed header brings no message of its own, so the text
      // for that is supplied here.
      if (!read.whole) {
        ReportError(read.message.empty() ? InputName(picturePath) + " changed while it was read" : read.message);
        ReportError(Format(kCouldNotReadPictureMessage, InputName(picturePath).c_str()));
        return kExitFailed;
      }
    }
    // SecondReading ended the counting, so each sample counts once here even after two readings.
    const uint64_t count = import.NodataCount();
    ReportNote(Format("%llu sample%s the nodata value %u, set to height %d", static_cast<unsigned long long>(count),
                      count == 1 ? " was" : "s were", unsigned{*options.nodata},
                      MapValueToHeight(replacement, import.MaxValue(), import.Mapping())));
  }
  progress.Set(0.5);
  // Values up to 255 get no note, and neither does a range given with --heights, keep included.
  if (import.MaxValue() > 255 && !arguments.Has("--heights")) {
    const HeightMapping& used = import.Mapping();
    ReportNote(Format("the picture's values 0..%u were mapped onto heights %d..%d (--heights %d:%d); --heights "
                      "keep keeps each value as its height",
                      import.MaxValue(), used.low, used.high, used.low, used.high));
  }
  progress.Set(0.7);
  // The grid is there by now: a whole reading means that Begin has accepted the picture and made
  // it.
  const int status = WriteGrid(*import.Grid(), outPath, &progress, 0.7);
  // A picture has no place: the grid must not keep a raster's old one.
  if (status == kExitDone && outPath != "-") WriteGeoreference(outPath, std::nullopt);
  return status;
}
