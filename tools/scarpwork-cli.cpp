// scarpwork-cli: the editor's grid operations in batch: make, import, filter, export and describe
// grid files without a window. Each command does exactly what the editor's menu command of the same
// name does, with the dialog's values given as arguments; the files it writes are byte for byte the
// editor's. Errors go to stderr in the editor's own words; nothing is written on failure.
//
// Exit status: 0 done, 1 the operation failed, 2 the command line was not understood.

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>
#include <vector>

#include "export/T3dWriter.h"
#include "grid/GridFile.h"
#include "grid/GridFilters.h"
#include "grid/HeightGrid.h"
#include "import/IndexedBitmap.h"
#include "import/ResampleBitmap.h"
#include "mesh/MeshBuilder.h"
#include "mesh/PolygonList.h"

namespace {

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

constexpr char kInvalidValuesMessage[] = "Invalid width, height or scale";
constexpr char kCouldNotReadPictureMessage[] = "Couldn't read %s!";

using Arguments = std::vector<std::string>;

struct Command {
  const char* name;
  const char* arguments;  // as shown in the usage line
  const char* summary;
  size_t argumentCount;
  int (*run)(const Arguments& arguments);
};

// The message with every conversion filled in, however long the path.
template <typename... Values>
std::string Format(const char* format, Values... values) {
  const int length = std::snprintf(nullptr, 0, format, values...);
  if (length <= 0) return format;
  std::string text(static_cast<size_t>(length) + 1, '\0');
  std::snprintf(text.data(), text.size(), format, values...);
  text.resize(static_cast<size_t>(length));
  return text;
}

void ReportError(const std::string& message) {
  std::fprintf(stderr, "%s\n", message.c_str());
}

// --- the command-line values ---

// A decimal integer with nothing before or after it.
std::optional<int32_t> ParseInteger(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

struct CellSize {
  int32_t width;
  int32_t height;
};

// WIDTHxHEIGHT in cells, as the New dialog's two fields take them.
std::optional<CellSize> ParseCellSize(std::string_view text) {
  const size_t cross = text.find_first_of("xX");
  if (cross == std::string_view::npos) return std::nullopt;
  const auto width = ParseInteger(text.substr(0, cross));
  const auto height = ParseInteger(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  return CellSize{*width, *height};
}

// The ground spacing: a finite decimal number, fractions allowed (the grid holds it as a float).
std::optional<float> ParseScale(std::string_view text) {
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

struct GridValues {
  CellSize cells;
  float scale;
};

// What a command line that names a size and a scale could not say; empty when both were read.
std::optional<std::string> ParseGridValues(const std::string& size, const std::string& scale,
                                           GridValues& values) {
  const auto cells = ParseCellSize(size);
  if (!cells) return "the size is not WIDTHxHEIGHT in whole cells: " + size;
  const auto spacing = ParseScale(scale);
  if (!spacing) return "the scale is not a number: " + scale;
  values = GridValues{*cells, *spacing};
  return std::nullopt;
}

// The grid that the New and Import dialogs make from their values: one more sample than cells each
// way, all zero, no path. Reports the dialog's own refusal (or the size limit) and returns null.
std::unique_ptr<HeightGrid> MakeGrid(const GridValues& values) {
  // Written to refuse a NaN too, though the parser lets none through.
  if (values.cells.width < 1 || values.cells.height < 1 || !(values.scale >= 1.0f)) {
    ReportError(kInvalidValuesMessage);
    return nullptr;
  }
  const long long columns = static_cast<long long>(values.cells.width) + 1;
  const long long rows = static_cast<long long>(values.cells.height) + 1;
  std::unique_ptr<HeightGrid> grid = HeightGrid::Create(columns, rows);
  if (!grid) {
    ReportError(Format(kGridTooLargeMessage, columns, rows));
    return nullptr;
  }
  grid->scale = values.scale;
  return grid;
}

// LoadGrid's fallback grid is never used here: a grid that did not load is an error.
std::unique_ptr<HeightGrid> ReadGrid(const std::string& path) {
  GridLoadResult loaded = LoadGrid(path);
  if (!loaded.message.empty()) {
    ReportError(loaded.message);
    return nullptr;
  }
  return std::move(loaded.grid);
}

int WriteGrid(const HeightGrid& grid, const std::string& path) {
  if (const auto failure = WriteGridFile(grid, path)) {
    ReportError(*failure);
    return kExitFailed;
  }
  return kExitDone;
}

// --- the commands ---

int UsageError(const std::string& reason);

int RunNew(const Arguments& arguments) {
  GridValues values{};
  if (const auto reason = ParseGridValues(arguments[0], arguments[1], values)) return UsageError(*reason);
  const std::unique_ptr<HeightGrid> grid = MakeGrid(values);
  if (!grid) return kExitFailed;
  return WriteGrid(*grid, arguments[2]);
}

int RunImport(const Arguments& arguments) {
  const std::string& picturePath = arguments[0];
  GridValues values{};
  if (const auto reason = ParseGridValues(arguments[1], arguments[2], values)) return UsageError(*reason);
  // The editor reads the picture before it asks for the size, so a bad picture is reported first.
  IndexedBitmap bitmap;
  const BitmapLoadResult loaded = bitmap.Load(picturePath);
  if (!loaded.loaded) {
    if (!loaded.message.empty()) ReportError(loaded.message);
    ReportError(Format(kCouldNotReadPictureMessage, picturePath.c_str()));
    return kExitFailed;
  }
  const std::unique_ptr<HeightGrid> grid = MakeGrid(values);
  if (!grid) return kExitFailed;
  ResampleBitmap(*grid, bitmap);
  return WriteGrid(*grid, arguments[3]);
}

int RunSmooth(const Arguments& arguments) {
  const std::unique_ptr<HeightGrid> grid = ReadGrid(arguments[0]);
  if (!grid) return kExitFailed;
  ApplyKernel(*grid, SmoothKernel);
  return WriteGrid(*grid, arguments[1]);
}

int RunSharpen(const Arguments& arguments) {
  const std::unique_ptr<HeightGrid> grid = ReadGrid(arguments[0]);
  if (!grid) return kExitFailed;
  ApplyKernel(*grid, SharpenKernel);
  return WriteGrid(*grid, arguments[1]);
}

int RunRandom(const Arguments& arguments) {
  const std::unique_ptr<HeightGrid> grid = ReadGrid(arguments[0]);
  if (!grid) return kExitFailed;
  FillRandom(*grid);
  return WriteGrid(*grid, arguments[1]);
}

int RunExport(const Arguments& arguments) {
  const std::unique_ptr<HeightGrid> grid = ReadGrid(arguments[0]);
  if (!grid) return kExitFailed;
  // As File > Export: the closed solid, handed to a list that reverses it, so the floor comes first.
  PolygonList list;
  list.PushChain(BuildMesh(*grid, true));
  if (const auto failure = WritePolyList(list, arguments[1])) {
    ReportError(*failure);
    return kExitFailed;
  }
  return kExitDone;
}

int RunInfo(const Arguments& arguments) {
  const std::unique_ptr<HeightGrid> grid = ReadGrid(arguments[0]);
  if (!grid) return kExitFailed;
  // The shortest text that reads back as the same float, in no locale.
  char scale[64];
  const auto written = std::to_chars(scale, scale + sizeof scale - 1, grid->scale);
  *written.ptr = '\0';
  const auto [lowest, highest] = std::minmax_element(grid->samples.begin(), grid->samples.end());
  std::printf("width %d\nheight %d\nscale %s\nlowest %d\nhighest %d\n", grid->width, grid->height, scale,
              grid->samples.empty() ? 0 : *lowest, grid->samples.empty() ? 0 : *highest);
  return kExitDone;
}

const Command kCommands[] = {
    {"new", "WIDTHxHEIGHT SCALE OUT.scg",
     "An empty grid of WIDTH x HEIGHT cells ((WIDTH+1) x (HEIGHT+1) samples, all 0) spaced SCALE apart.", 3,
     RunNew},
    {"import", "PICTURE.bmp WIDTHxHEIGHT SCALE OUT.scg",
     "A grid of WIDTH x HEIGHT cells spaced SCALE apart, each sample 4 x the palette index of one pixel of "
     "an "
     "8-bit BMP picture.",
     4, RunImport},
    {"smooth", "IN.scg OUT.scg", "The smoothing filter over the whole grid.", 2, RunSmooth},
    {"sharpen", "IN.scg OUT.scg", "The sharpening filter over the whole grid.", 2, RunSharpen},
    {"random", "IN.scg OUT.scg", "Random heights 0..127 everywhere, seeded from the time in seconds.", 2,
     RunRandom},
    {"export", "IN.scg OUT.t3d", "The grid as a closed solid (surface, walls, floor) in a T3D polygon list.",
     2, RunExport},
    {"info", "IN.scg",
     "The grid's width and height in samples, its scale, and its lowest and highest sample.", 1, RunInfo},
};

const Command* activeCommand = nullptr;  // the command being run, for its usage text

void PrintCommandUsage(std::FILE* out, const Command& command) {
  std::fprintf(out, "usage: scarpwork-cli %s %s\n%s\n", command.name, command.arguments, command.summary);
}

void PrintUsage(std::FILE* out) {
  std::fputs("usage: scarpwork-cli COMMAND ARGUMENTS...\n\ncommands:\n", out);
  for (const Command& command : kCommands) std::fprintf(out, "  %s %s\n", command.name, command.arguments);
  std::fputs("\nSizes count cells, as the New dialog takes them. Every command takes --help.\n", out);
}

int UsageError(const std::string& reason) {
  std::fprintf(stderr, "scarpwork-cli: %s\n", reason.c_str());
  if (activeCommand != nullptr) {
    PrintCommandUsage(stderr, *activeCommand);
  } else {
    PrintUsage(stderr);
  }
  return kExitUsage;
}

bool IsHelp(std::string_view argument) {
  return argument == "--help" || argument == "-h";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return UsageError("no command given");
  const std::string_view name = argv[1];
  if (IsHelp(name)) {
    PrintUsage(stdout);
    return kExitDone;
  }
  for (const Command& command : kCommands) {
    if (name != command.name) continue;
    activeCommand = &command;
    Arguments arguments(argv + 2, argv + argc);
    for (const std::string& argument : arguments) {
      if (IsHelp(argument)) {
        PrintCommandUsage(stdout, command);
        return kExitDone;
      }
      // No command has options; a path that starts so is more likely a typo.
      if (argument.starts_with("--")) return UsageError("unknown option " + argument);
    }
    if (arguments.size() != command.argumentCount) {
      return UsageError(Format("%s takes %zu argument%s, not %zu", command.name, command.argumentCount,
                               command.argumentCount == 1 ? "" : "s", arguments.size()));
    }
    return command.run(arguments);
  }
  return UsageError("unknown command " + std::string(name));
}
