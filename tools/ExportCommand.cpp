// export: the grid as a closed solid (T3D polygon list or brush actor, OBJ, STL) or as a 16-bit
// heightmap (PNG, RAW).

#include <charconv>
#include <cmath>
#include <new>
#include <string>

#include "export/AdaptiveT3d.h"
#include "export/BrushActor.h"
#include "export/HeightmapOutput.h"
#include "export/T3dStream.h"
#include "export/WatertightSolid.h"
#include "files/ParallelChunkWriter.h"
#include "tools/Commands.h"
#include "tools/Georeference.h"
#include "tools/Progress.h"
#include "tools/formats/PngHeightmap.h"

namespace {

// The maker the OBJ and STL files name in their first line.
constexpr char kSolidMaker[] = "scarpwork-cli";
constexpr char kExportOutOfMemoryMessage[] = "Not enough memory for the export's buffers!";

enum class ExportFormat { kT3d, kObj, kStl, kPng, kR16 };

struct FormatName {
  const char* name;
  ExportFormat format;
};

// Names are kept in lower case because FormatNamed folds what it is given before comparing. Two
// names may share a format, as r16 and raw do.
constexpr FormatName kFormats[] = {
    {"t3d", ExportFormat::kT3d}, {"obj", ExportFormat::kObj}, {"stl", ExportFormat::kStl},
    {"png", ExportFormat::kPng}, {"r16", ExportFormat::kR16}, {"raw", ExportFormat::kR16},
};

// The name is taken by value so that its letters can be folded in place. Only A to Z change,
// whatever the locale: in "STL" the S becomes 'S' - 'A' + 'a', which is 's', and the whole matches
// "stl".
std::optional<ExportFormat> FormatNamed(std::string name) {
  for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
  for (const FormatName& entry : kFormats) {
    if (name == entry.name) return entry.format;
  }
  return std::nullopt;
}

constexpr char kFormatList[] = "t3d, obj, stl, png or r16";

// By OUT's extension; t3d for standard output ("-"); nothing when the extension names no format.
std::optional<ExportFormat> FormatOfPath(const std::string& path) {
  if (path == "-") return ExportFormat::kT3d;
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of('/');
  // The last dot counts only when it stands after the last slash. In "out.d/hill" the dot is at 3
  // and the slash at 5, so the dot belongs to the folder and the name has no extension; in
  // "out.d/hill.obj" the last dot is at 10.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::nullopt;
  return FormatNamed(path.substr(dot + 1));
}

bool WriteText(ByteSink& sink, const std::string& text) {
  return sink.Write(text.data(), text.size());
}

void WarnOfFloorCrossing(const HeightGrid& grid, double floorLevel) {
  const FloorCrossing crossing = SamplesAtOrBelowFloor(grid, floorLevel);
  if (crossing.count == 0) return;
  ReportWarning(
      Format("%llu sample%s at or below the floor level %s (the lowest is %d): the walls fold "
             "there and the solid crosses itself",
             static_cast<unsigned long long>(crossing.count), crossing.count == 1 ? " lies" : "s lie",
             FloorText(floorLevel).c_str(), crossing.lowest));
}

// An STL's floats round heights past 2^24, where OBJ is exact.
void WarnOfStlRounding(const HeightGrid& grid, double floorLevel) {
  const double off = StlHeightRounding(grid, floorLevel);
  if (off == 0.0) return;
  ReportWarning(
      Format("the STL's 32-bit floats cannot hold the grid's heights exactly: heights past 2^24 "
             "(16777216) lie up to %.3g off; OBJ keeps them exact",
             off));
}

// The first sample's place for --at-source (east, north in the source CRS).
struct SourcePlace {
  double east;
  double north;
};

// An STL's floats round placed coordinates (a UTM northing of 5 000 000 keeps half-unit steps).
void WarnOfStlPlacedRounding(const HeightGrid& grid, const SourcePlace& place) {
  // Between 4194304 and 8388608 neighbouring floats lie 0.5 apart, so a northing of 5000000.3
  // would be stored as 5000000.5, 0.2 off.
  const double off = StlPlacedRounding(grid, place.east, place.north);
  if (off == 0.0) return;
  ReportWarning(
      Format("the STL's 32-bit floats cannot hold the placed coordinates exactly: eastings and "
             "northings near %.7g, %.7g lie up to %.3g off; OBJ keeps them exact",
             place.east, place.north, off));
}

// The --brush actor's opening, at location when given.
std::string ActorOpening(const std::string& brushName, const std::optional<BrushLocation>& location) {
  return location ? PlacedBrushActorOpening(brushName, *location) : BrushActorOpening(brushName);
}

// The output's bytes into file, the progress told by its chunks (or rows); false after the message
// when the output cannot be made (a failed write shows at Commit).
bool WriteExport(const HeightGrid& grid, double floorLevel, ExportFormat format, const std::string& brushName,
                 const std::optional<BrushLocation>& location, const std::optional<SourcePlace>& place,
                 UpAxis up, const HeightMapping& mapping, const std::optional<AdaptiveBounds>& adaptive,
                 unsigned threads, const std::string& path, SafeFileWriter& file, Progress& progress) {
  ProgressSink writer(file, progress);
  if (adaptive) {
    // The same solid on a surface within the bounds: made whole first, then formatted in chunks.
    AdaptiveSurface surface;
    // The try covers the surface alone, so that its message can speak of the bounds. A
    // std::bad_alloc from the formatting further down passes through to RunExport, which gives the
    // general message.
    try {
      surface = BuildAdaptiveSurface(grid, *adaptive, threads);
    } catch (const std::bad_alloc&) {
      ReportError(AdaptiveOutOfMemoryMessage(grid, *adaptive));
      return false;
    }
    if (format == ExportFormat::kT3d) {
      // An empty brushName stands for an export without --brush: RunExport puts the default name
      // in place of an empty one, so the two cannot be confused. The opening and closing have to
      // enclose the whole polygon list.
      if (!brushName.empty()) WriteText(writer, ActorOpening(brushName, location));
      WriteAdaptiveT3d(grid, surface, floorLevel, writer, threads);
      if (!brushName.empty()) WriteText(writer, BrushActorClosing(brushName));
      return true;
    }
    // Only OBJ and STL get here, as RunExport refuses the adaptive bounds for heightmaps; that is
    // why the plain else below can mean STL.
    WatertightSolid solid(grid, surface, floorLevel, kSolidMaker);
    // The place is set before the first chunk is formatted, so that all chunks write the same
    // coordinates.
    if (place) solid.PlaceFirstSampleAt(place->east, place->north);
    if (format == ExportFormat::kObj) {
      WriteChunksInOrder(writer, solid.ObjChunkCount(), threads,
                         [&](size_t chunk, std::string& out) { solid.FormatObjChunk(up, chunk, out); });
    } else {
      WriteChunksInOrder(writer, solid.StlChunkCount(), threads,
                         [&](size_t chunk, std::string& out) { solid.FormatStlChunk(chunk, out); });
    }
    return true;
  }
  switch (format) {
    case ExportFormat::kT3d: {
      // As File > Export: the closed solid with the floor first, streamed from the grid's rows.
      if (!brushName.empty()) WriteText(writer, ActorOpening(brushName, location));
      WriteT3dStream(grid, floorLevel, writer, threads);
      if (!brushName.empty()) WriteText(writer, BrushActorClosing(brushName));
      break;
    }
    case ExportFormat::kObj: {
      WatertightSolid solid(grid, floorLevel, kSolidMaker);
      if (place) solid.PlaceFirstSampleAt(place->east, place->north);
      // The callback uses solid by reference and may run on several threads, so formatting a chunk
      // must not change the solid.
      WriteChunksInOrder(writer, solid.ObjChunkCount(), threads,
                         [&](size_t chunk, std::string& out) { solid.FormatObjChunk(up, chunk, out); });
      break;
    }
    case ExportFormat::kStl: {
      WatertightSolid solid(grid, floorLevel, kSolidMaker);
      if (place) solid.PlaceFirstSampleAt(place->east, place->north);
      WriteChunksInOrder(writer, solid.StlChunkCount(), threads,
                         [&](size_t chunk, std::string& out) { solid.FormatStlChunk(chunk, out); });
      break;
    }
    case ExportFormat::kR16: {
      constexpr int32_t kRowsPerChunk = 64;
      // Rounded up, so that a last partial chunk is counted: 257 rows give (257 + 63) / 64 = 5
      // chunks, of which the fifth holds one row.
      const size_t chunks = static_cast<size_t>((grid.height + kRowsPerChunk - 1) / kRowsPerChunk);
      WriteChunksInOrder(writer, chunks, threads, [&](size_t chunk, std::string& out) {
        const int32_t begin = static_cast<int32_t>(chunk) * kRowsPerChunk;
        // The last chunk ends with the grid: for 257 rows it begins at 256, and min(257, 320)
        // keeps it from reading 63 rows that do not exist.
        AppendRawRows(grid, begin, std::min(grid.height, begin + kRowsPerChunk), mapping, out);
      });
      break;
    }
    case ExportFormat::kPng:
      if (const auto failure =
              WritePngGrey16(writer, grid.width, grid.height, [&](int32_t row, uint16_t* values) {
                MapGridRow(grid, row, mapping, values);
                // The share told is that of the rows before this one, so it stays below 1 to the
                // end; RunExport completes the progress once the file is committed.
                progress.Set(static_cast<double>(row) / static_cast<double>(grid.height));
              })) {
        // A failed write is told at Commit, with the system's reason.
        if (!file.Reason().empty()) return true;
        // The writer is dropped uncommitted: nothing partial is kept.
        ReportError(WithReason(Format("Couldn't write %s!", path == "-" ? "standard output" : path.c_str()),
                               *failure));
        return false;
      }
      break;
  }
  return true;
}

}  // namespace

// The order of the checks matters: options are judged before the grid is read, the grid is judged
// before the output is opened, and the output is committed last. A mistake on the command line is
// thus told without a long read, and a grid that the format cannot hold is refused with the output
// still unopened.
int RunExport(Invocation& call) {
  const Arguments& arguments = call.arguments;
  std::optional<ExportFormat> chosen;
  // --format outranks the extension: with --format stl, out.obj receives an STL. It is also the
  // one way to get another format than T3D on standard output.
  if (const auto name = arguments.Option("--format")) {
    chosen = FormatNamed(*name);
    if (!chosen) return call.UsageError(std::string("--format takes ") + kFormatList + ", not " + *name);
  } else {
    // Writing T3D into a file named for another format would only puzzle the user later.
    chosen = FormatOfPath(arguments[1]);
    if (!chosen) {
      return call.UsageError(
          Format("the format of %s is not known from its name: give --format %s (or name it "
                 ".t3d, .obj, .stl, .png, .r16 or .raw)",
                 arguments[1].c_str(), kFormatList));
    }
  }
  const ExportFormat format = *chosen;
  const bool heightmap = format == ExportFormat::kPng || format == ExportFormat::kR16;
  std::string brushName;
  if (const auto name = arguments.Option("--brush")) {
    if (format != ExportFormat::kT3d) return call.UsageError("--brush wraps a T3D export only");
    // --brush with an empty value takes the default name. From here on a non-empty brushName is
    // what marks a brush export.
    brushName = name->empty() ? kDefaultBrushName : *name;
    if (!BrushNameAllowed(brushName)) {
      return call.UsageError(
          "a brush name takes 1 to 64 letters, digits and underscores and does not start with a digit: " +
          brushName);
    }
  }
  std::optional<BrushLocation> location;
  if (const auto text = arguments.Option("--location")) {
    if (brushName.empty()) return call.UsageError("--location places a --brush actor");
    const auto refused = [&] {
      return call.UsageError("--location takes X,Y,Z, three finite numbers: " + *text);
    };
    // When the first comma is missing, second becomes npos as well, so the one test below covers
    // both commas. For "10,20,-5" they stand at 2 and 5, and the three parts are "10", "20" and
    // "-5".
    const size_t first = text->find(','),
                 second = first == std::string::npos ? first : text->find(',', first + 1);
    if (second == std::string::npos) return refused();
    const auto x = ParseNumber<double>(std::string_view(*text).substr(0, first));
    const auto y = ParseNumber<double>(std::string_view(*text).substr(first + 1, second - first - 1));
    const auto z = ParseNumber<double>(std::string_view(*text).substr(second + 1));
    // Finiteness is tested apart from parsing, because text such as inf or nan can be a number to
    // a parser.
    if (!x || !y || !z || !std::isfinite(*x) || !std::isfinite(*y) || !std::isfinite(*z)) return refused();
    location = BrushLocation{*x, *y, *z};
  }
  const bool atSource = arguments.Has("--at-source");
  if (atSource && format != ExportFormat::kObj && format != ExportFormat::kStl)
    return call.UsageError("--at-source applies to obj and stl exports");
  // OBJ is Y up by default, as most of its readers take it; STL is always Z up.
  UpAxis up = format == ExportFormat::kObj ? UpAxis::kY : UpAxis::kZ;
  if (const auto axis = arguments.Option("--up")) {
    if (format != ExportFormat::kObj)
      return call.UsageError("--up applies to obj exports (stl is always z up)");
    if (*axis != "y" && *axis != "z") return call.UsageError("--up takes y or z, not " + *axis);
    up = *axis == "y" ? UpAxis::kY : UpAxis::kZ;
  }
  HeightMapping mapping;
  if (arguments.Has("--heights") && !heightmap)
    return call.UsageError("--heights applies to png and r16 exports");
  bool keep = false;
  if (const auto reason = ParseMappingOption(arguments, mapping, keep)) return call.UsageError(*reason);
  // This replaces whatever range ParseMappingOption left. A grid holding a height of -1 or 70000
  // is then refused by the HeightsOutsideMapping check, not clamped.
  if (keep) mapping = HeightMapping{0, 65535};  // each height its own 16-bit value
  std::optional<AdaptiveBounds> adaptive;
  if (const auto reason = ParseAdaptiveOptions(arguments, adaptive)) return call.UsageError(*reason);
  if (adaptive && heightmap)
    return call.UsageError("--max-error and --max-polygons apply to t3d, obj and stl exports");
  std::optional<double> base;
  if (const auto reason = ParseBaseOption(arguments, base)) return call.UsageError(*reason);
  if (base && heightmap) return call.UsageError("--base applies to t3d, obj and stl exports");
  unsigned threads = 0;  // the defaults: 3 formatting threads, every core for the adaptive surface
  if (const auto text = arguments.Option("--threads")) {
    const auto count = ParseNumber<int32_t>(*text);
    if (!count || *count < 1 || *count > 256) return call.UsageError("--threads takes 1 to 256: " + *text);
    threads = static_cast<unsigned>(*count);
  }

  // T3D and OBJ are text, which a terminal can show, so their name stays null and the check is
  // passed over. It comes before the grid is read, so that the refusal does not wait for a long
  // read.
  const char* binary = format == ExportFormat::kStl   ? "STL"
                       : format == ExportFormat::kPng ? "PNG"
                       : format == ExportFormat::kR16 ? "R16"
                                                      : nullptr;
  if (binary && !BinaryOutputAllowed(arguments[1], binary, arguments.Has("--force"))) return kExitFailed;

  Progress progress("export");
  std::optional<SourcePlace> place;
  if (atSource) {
    const auto georeference = ReadGeoreference(arguments[0]);
    if (!georeference) {
      return call.UsageError(arguments[0] + " has no georeference (" + GeoreferencePath(arguments[0]) +
                             ") to place --at-source by");
    }
    // Only the origin is taken over: the solid keeps the grid's own spacing, whatever steps the
    // sidecar gives.
    place = SourcePlace{georeference->originX, georeference->originY};
  }
  const std::unique_ptr<HeightGrid> grid = ReadGrid(arguments[0], call.grid);
  if (!grid) return kExitFailed;
  // Its samples lie no finite distance apart: no format holds such a grid (a T3D would take inf
  // and nan vertices).
  if (!std::isfinite(grid->scale)) {
    // std::to_chars adds no closing zero, so one byte is held back for it. Only the text of an
    // infinity or a nan is written here, which is shorter than 15 characters.
    char scale[16];
    *std::to_chars(scale, scale + sizeof scale - 1, grid->scale).ptr = '\0';
    ReportError(Format("a grid whose scale is not finite (%s) is not exported", scale));
    return kExitFailed;
  }
  if (heightmap) {
    if (const auto outside = HeightsOutsideMapping(*grid, mapping)) {
      ReportError(
          Format("%llu sample%s outside the heights %d:%d (the grid runs from %d to %d); give --heights "
                 "LOW:HIGH that covers them",
                 static_cast<unsigned long long>(outside->count), outside->count == 1 ? " lies" : "s lie",
                 mapping.low, mapping.high, outside->lowest, outside->highest));
      return kExitFailed;
    }
  } else if (format != ExportFormat::kT3d) {
    // The refusals run from general to particular and the first one found is told. An OBJ faces
    // only the first check; an STL has its range tested as well, and its placed coordinates only
    // when there is a place.
    auto refusal = SolidRefusal(*grid);
    if (!refusal && format == ExportFormat::kStl) refusal = StlRangeRefusal(*grid);
    if (!refusal && format == ExportFormat::kStl && place)
      refusal = StlPlacedRangeRefusal(*grid, place->east, place->north);
    if (refusal) {
      ReportError(*refusal);
      return kExitFailed;
    }
  }
  const double floorLevel = FloorLevelOf(*grid, base);
  if (!heightmap) WarnOfFloorCrossing(*grid, floorLevel);
  if (format == ExportFormat::kStl) WarnOfStlRounding(*grid, floorLevel);
  if (format == ExportFormat::kStl && place) WarnOfStlPlacedRounding(*grid, *place);

  SafeFileWriter writer;
  if (!OpenOutput(writer, arguments[1])) return kExitFailed;
  try {
    if (!WriteExport(*grid, floorLevel, format, brushName, location, place, up, mapping, adaptive, threads,
                     arguments[1], writer, progress)) {
      return kExitFailed;
    }
  } catch (const std::bad_alloc&) {
    // The grid is whole by now, and an adaptive surface made: what ran out is the export's own buffers.
    ReportError(kExportOutOfMemoryMessage);
    return kExitFailed;
  }
  // A write that failed on the way did not stop WriteExport from returning true; it is turned into
  // a message and a failing status here. Done is called only after the commit, so that progress
  // never claims a file that was not kept.
  const int status = CommitOutput(writer, arguments[1]);
  if (status == kExitDone) progress.Done();
  return status;
}
