/*
 * Turns command-line text into checked values, reads, makes and writes grids for the commands, and
 * words their messages on stderr. The parsers print nothing: they return nothing or a reason,
 * which the command passes to UsageError, while the grid and output functions report their own
 * failures and return null, false or an exit code. Two pieces of file-scope state link calls made
 * far apart: the active command, which UsageError names, and the grid size noted by MakeGrid and
 * ReadGrid, which NotEnoughMemoryMessage quotes. Output runs through OpenOutput, the writes, then
 * CommitOutput.
 */
#include "tools/CliSupport.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#include "grid/GridFile.h"
#include "tools/Commands.h"
#include "tools/Progress.h"
#include "tools/formats/HeightmapInput.h"

namespace {

constexpr char kInvalidValuesMessage[] = "Invalid width, height or scale";

const Command* activeCommand = nullptr;  // the command being run, for its usage text

// The size of the grid the command works on, for the message when memory runs out; 0 until known.
int64_t gridWidth = 0;
int64_t gridHeight = 0;

// Takes samples, not cells: a grid of 100x50 cells is noted as 101x51. A later call replaces the
// earlier size.
void NoteGridSize(int64_t width, int64_t height) {
  gridWidth = width;
  gridHeight = height;
}

// The ground spacing: a finite decimal number, fractions allowed (the grid holds it as a float).
std::optional<float> ParseScale(std::string_view text) {
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // The whole text must be consumed, so "2.5m" is refused. from_chars also reads "inf" and "nan"
  // without an error, which is why the finite test is needed.
  if (text.empty() || error != std::errc() || stop != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

}  // namespace

bool Arguments::Has(std::string_view name) const {
  // A switch given without a value is stored with an empty one and still counts as given.
  return Option(name).has_value();
}

std::optional<std::string> Arguments::Option(std::string_view name) const {
  std::optional<std::string> found;
  for (const auto& [option, value] : options) {
    // No break here: the loop runs to the end so that the last of a repeated option wins.
    if (option == name) found = value;
  }
  return found;
}

void ReportError(const std::string& message) {
  EndProgressLine();
  // The message goes through %s, so a percent sign in a path is printed and not taken for a
  // conversion.
  std::fprintf(stderr, "scarpwork-cli: %s\n", message.c_str());
}

void ReportWarning(const std::string& message) {
  // Tested before EndProgressLine, so a silenced message leaves the progress output alone too.
  if (QuietMessages()) return;
  EndProgressLine();
  std::fprintf(stderr, "scarpwork-cli: warning: %s\n", message.c_str());
}

void ReportNote(const std::string& message) {
  if (QuietMessages()) return;
  EndProgressLine();
  std::fprintf(stderr, "scarpwork-cli: %s\n", message.c_str());
}

std::span<const OptionRule> CommonOptions() {
  // Static because the returned span only points at the array; a plain local would be gone once
  // the function returns. The usage text for these options is written out separately in
  // PrintCommandUsage, so an option added here needs a line there.
  static constexpr OptionRule kCommon[] = {
      {"--quiet", OptionValue::kNone, ""},
      {"--progress", OptionValue::kNone, ""},
  };
  return kCommon;
}

void SetActiveCommand(const Command* command) {
  // Only the pointer is kept, so the command must outlive every later UsageError. Null brings back
  // the general form of that message.
  activeCommand = command;
}

void PrintCommandUsage(std::FILE* out, const Command& command) {
  std::fprintf(out, "usage: scarpwork-cli %s %s\n%s\n", command.name, command.arguments, command.summary);
  std::fputs("options:\n", out);
  for (const OptionRule& option : command.options) {
    // Brackets mark a value that may be left out, as in "--brush [NAME]". There is no default
    // case, so a new kind of value needs its own or its options are missing from the text.
    switch (option.value) {
      case OptionValue::kNone:
        std::fprintf(out, "  %s\n", option.name);
        break;
      case OptionValue::kRequired:
        std::fprintf(out, "  %s %s\n", option.name, option.valueName);
        break;
      case OptionValue::kOptional:
        std::fprintf(out, "  %s [%s]\n", option.name, option.valueName);
        break;
    }
  }
  std::fputs(
      "  --quiet     no progress, warnings or notes (errors still)\n"
      "  --progress  progress on stderr even when it is not a terminal (0...10...100 - done.)\n",
      out);
}

void PrintUsage(std::FILE* out) {
  std::fputs("usage: scarpwork-cli COMMAND ARGUMENTS...\n\ncommands:\n", out);
  for (const Command& command : AllCommands())
    std::fprintf(out, "  %s %s\n", command.name, command.arguments);
  std::fputs(
      "\nSizes count cells, as the New dialog takes them. \"-\" reads standard input or writes standard "
      "output.\nEvery command takes --help (or: scarpwork-cli help COMMAND); --version shows the version.\n",
      out);
}

int UsageError(const std::string& reason) {
  // One line for the fault and one for where to read more: the whole usage would bury the reason.
  // A value that only the picture shows wrong (--crop) is told after progress began.
  EndProgressLine();
  if (activeCommand != nullptr) {
    std::fprintf(stderr, "scarpwork-cli: %s: %s\nsee 'scarpwork-cli %s --help'\n", activeCommand->name,
                 reason.c_str(), activeCommand->name);
  } else {
    std::fprintf(stderr, "scarpwork-cli: %s\nsee 'scarpwork-cli --help'\n", reason.c_str());
  }
  return kExitUsage;
}

std::optional<int32_t> ParseInteger(std::string_view text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  // from_chars takes a leading minus but no plus sign or spaces: "-5" is read, while "+5", " 5",
  // "5x" and a number beyond 32 bits give nothing.
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

std::optional<CellSize> ParseSize(std::string_view text) {
  // Splits at the first x only: "100x200" gives 100 and 200, while "1x2x3" leaves "2x3" as the
  // height, which ParseInteger refuses. Negative numbers get through here and are left to
  // GridSizeRefusal.
  const size_t cross = text.find_first_of("xX");
  if (cross == std::string_view::npos) return std::nullopt;
  const auto width = ParseInteger(text.substr(0, cross));
  const auto height = ParseInteger(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  return CellSize{*width, *height};
}

std::optional<std::string> ParseGridValues(const std::string& size, const std::string& scale,
                                           GridValues& values) {
  const auto cells = ParseSize(size);
  if (!cells) return "the size is not WIDTHxHEIGHT in whole cells: " + size;
  if (const auto reason = GridSizeRefusal(*cells)) return reason;
  const auto spacing = ParseScale(scale);
  if (!spacing) return "the scale is not a number: " + scale;
  // Written to refuse a NaN too, though the parser lets none through.
  if (!(*spacing >= 1.0f)) return "the scale (the samples' spacing) takes 1 or more: " + scale;
  // Assigned only after every check has passed, so a refusal leaves the caller's values as they
  // were.
  values = GridValues{*cells, *spacing};
  return std::nullopt;
}

std::optional<std::string> GridSizeRefusal(const CellSize& cells) {
  if (cells.width < 1 || cells.height < 1) {
    return Format("a grid takes at least 1 cell each way, not %dx%d", cells.width, cells.height);
  }
  // Samples sit on the cells' corners, one more each way than cells: 8191 cells need 8192 samples.
  // Widened before the addition, since 2147483647 + 1 would overflow 32 bits.
  const long long columns = static_cast<long long>(cells.width) + 1;
  const long long rows = static_cast<long long>(cells.height) + 1;
  if (GridSizeAllowed(columns, rows)) return std::nullopt;
  return Format("a grid holds at most %lld samples (the largest square is 8191x8191 cells); %dx%d cells are "
                "%lldx%lld samples",
                static_cast<long long>(kMaxGridSamples), cells.width, cells.height, columns, rows);
}

std::unique_ptr<HeightGrid> MakeGrid(const GridValues& values) {
  // Written to refuse a NaN too, though the parser lets none through.
  if (values.cells.width < 1 || values.cells.height < 1 || !(values.scale >= 1.0f)) {
    ReportError(kInvalidValuesMessage);
    return nullptr;
  }
  const long long columns = static_cast<long long>(values.cells.width) + 1;
  const long long rows = static_cast<long long>(values.cells.height) + 1;
  if (GridSizeAllowed(columns, rows)) NoteGridSize(columns, rows);  // before its samples are allocated
  std::unique_ptr<HeightGrid> grid = HeightGrid::Create(columns, rows);
  if (!grid) {
    ReportError(Format(kGridTooLargeMessage, columns, rows));
    return nullptr;
  }
  grid->scale = values.scale;
  return grid;
}

std::unique_ptr<HeightGrid> ReadGrid(const std::string& path) {
  if (path == "-") {
    std::string reason;
    const auto bytes = ReadInputBytes(path, reason);
    if (!bytes) {
      ReportError(reason);
      return nullptr;
    }
    std::unique_ptr<HeightGrid> grid = DecodeGridFile(*bytes);
    if (!grid) ReportError("- is not a SCG file");
    // Noted for running out of memory in the later work on this grid, such as an export's surface.
    if (grid) NoteGridSize(grid->width, grid->height);
    return grid;
  }
  // LoadGrid's fallback grid is never used here: a grid that did not load is an error.
  GridLoadResult loaded = LoadGrid(path);
  if (!loaded.message.empty()) {
    // An error of 0 means there is no system reason; the empty text then makes WithReason return
    // the message unchanged.
    ReportError(WithReason(loaded.message, loaded.error != 0 ? std::strerror(loaded.error) : ""));
    return nullptr;
  }
  NoteGridSize(loaded.grid->width, loaded.grid->height);
  // The move is needed because a member of a local is not moved implicitly and a unique_ptr cannot
  // be copied. The size is noted above while loaded still owns the grid.
  return std::move(loaded.grid);
}

std::string WithReason(const std::string& message, const std::string& reason) {
  if (reason.empty()) return message;
  // The empty test comes first because back() on an empty string is undefined. "Couldn't write
  // a.scg!" with "No space left" becomes "Couldn't write a.scg: No space left".
  const bool exclaimed = !message.empty() && message.back() == '!';
  return message.substr(0, message.size() - (exclaimed ? 1 : 0)) + ": " + reason;
}

bool OpenOutput(SafeFileWriter& writer, const std::string& path) {
  const auto failure = path == "-" ? writer.OpenStandardOutput() : writer.Open(path);
  if (failure) ReportError(WithReason(*failure, writer.Reason()));
  return !failure;
}

int CommitOutput(SafeFileWriter& writer) {
  if (const auto failure = writer.Commit()) {
    ReportError(WithReason(*failure, writer.Reason()));
    return kExitFailed;
  }
  return kExitDone;
}

int WriteGrid(const HeightGrid& grid, const std::string& path, Progress* progress, double from) {
  SafeFileWriter writer;
  // Opened before encoding, so an output that cannot be opened costs no encoding work.
  if (!OpenOutput(writer, path)) return kExitFailed;
  const std::vector<uint8_t> stored = EncodeGridFile(grid);
  // In pieces, so that a large grid's writing shows as it goes.
  constexpr size_t kPiece = size_t{8} << 20;
  // Pieces of 8 MiB, the last one cut to what remains: 20 MiB goes out as 8, 8 and 4. A failed
  // write only ends the loop; the status comes from CommitOutput.
  for (size_t at = 0; at < stored.size(); at += kPiece) {
    if (!writer.Write(stored.data() + at, std::min(kPiece, stored.size() - at))) break;
    if (progress) progress->SetPart(from, 1.0, static_cast<double>(at + kPiece) / static_cast<double>(stored.size()));
  }
  const int status = CommitOutput(writer);
  if (progress && status == kExitDone) progress->Done();
  return status;
}

std::string NotEnoughMemoryMessage() {
  // A width of 0 means that no grid has been made or read yet, so there is no size to name.
  if (gridWidth == 0) return "Not enough memory!";
  return Format(kGridOutOfMemoryMessage, static_cast<int>(gridWidth), static_cast<int>(gridHeight));
}

std::optional<std::string> ParseMappingOption(const Arguments& arguments, HeightMapping& mapping, bool& keep) {
  const auto text = arguments.Option("--heights");
  keep = false;
  // Without the option, and for "keep", mapping stays as the caller set it. RunExport puts in its
  // own range when keep comes back true.
  if (!text) return std::nullopt;
  if (*text == "keep") {
    keep = true;
    return std::nullopt;
  }
  const auto parsed = ParseHeightMapping(*text);
  if (!parsed) return "--heights takes LOW:HIGH, two whole numbers with LOW below HIGH, or keep: " + *text;
  mapping = *parsed;
  return std::nullopt;
}

std::optional<std::string> ParseAdaptiveOptions(const Arguments& arguments, std::optional<AdaptiveBounds>& bounds) {
  // Collected in a local, so when the second option is refused, bounds is untouched even if the
  // first was good.
  AdaptiveBounds parsed;
  if (const auto text = arguments.Option("--max-error")) {
    double value = 0.0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    if (text->empty() || error != std::errc() || stop != end || !std::isfinite(value) || value < 0.0)
      return "--max-error takes a height of 0 or more: " + *text;
    parsed.maxError = value;
  }
  if (const auto text = arguments.Option("--max-polygons")) {
    int64_t value = 0;
    const char* end = text->data() + text->size();
    const auto [stop, error] = std::from_chars(text->data(), end, value);
    // Unlike --max-error, this is read as an integer, so "1e6" stops at the e and is refused. An
    // option given without a value arrives as empty text and is refused as well.
    if (text->empty() || error != std::errc() || stop != end || value < 1)
      return "--max-polygons takes a whole number of 1 or more: " + *text;
    parsed.maxTriangles = value;
  }
  if (parsed.maxError || parsed.maxTriangles) bounds = parsed;
  return std::nullopt;
}
