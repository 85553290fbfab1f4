#pragma once
// What every scarpwork-cli command shares: its command line, its messages, reading and writing grids.

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "files/SafeFileWriter.h"
#include "grid/HeightGrid.h"
#include "import/Heightmap.h"
#include "mesh/AdaptiveSurface.h"

constexpr int kExitDone = 0;
constexpr int kExitFailed = 1;
constexpr int kExitUsage = 2;

// An option's value: none (a switch), one that must follow, or one that may follow (--brush [NAME]).
enum class OptionValue { kNone, kRequired, kOptional };

struct OptionRule {
  const char* name;  // with its leading "--"
  OptionValue value;
  const char* valueName;  // as shown in the usage text
};

// The command line after the command's name: positional arguments in order, and the options given
// (the last one wins when an option is repeated).
struct Arguments {
  std::vector<std::string> positional;
  std::vector<std::pair<std::string, std::string>> options;

  bool Has(std::string_view name) const;
  // The option's value; empty when given without one; nothing when not given.
  std::optional<std::string> Option(std::string_view name) const;
  const std::string& operator[](size_t index) const { return positional[index]; }
};

struct Command {
  const char* name;
  const char* arguments;  // as shown in the usage line
  const char* summary;
  size_t argumentCount;
  size_t shortArgumentCount;  // a shorter form's count (import PICTURE OUT.scg), or 0
  std::span<const OptionRule> options;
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

// One line on stderr, "scarpwork-cli: " first.
void ReportError(const std::string& message);
// The same for a warning; the command still succeeds.
void ReportWarning(const std::string& message);
// A line that tells what was done beyond the plain result ("12 samples were nodata ..."), like a
// warning without the word. Warnings and notes are silenced by --quiet.
void ReportNote(const std::string& message);
// The options every command takes: --quiet and --progress.
std::span<const OptionRule> CommonOptions();
// "scarpwork-cli: COMMAND: reason" and where to read the command's usage, on stderr; returns kExitUsage.
int UsageError(const std::string& reason);

// A decimal integer with nothing before or after it.
std::optional<int32_t> ParseInteger(std::string_view text);

struct CellSize {
  int32_t width;
  int32_t height;
};
// WIDTHxHEIGHT, two decimal integers.
std::optional<CellSize> ParseSize(std::string_view text);

struct GridValues {
  CellSize cells;
  float scale;
};
// What is wrong with a command line's size and scale (not numbers, or a grid that cannot be made);
// empty when both were read.
std::optional<std::string> ParseGridValues(const std::string& size, const std::string& scale,
                                           GridValues& values);
// Why a grid of that many cells cannot be made (fewer than 1 each way, more samples than a grid
// holds), or nothing.
std::optional<std::string> GridSizeRefusal(const CellSize& cells);
// The grid that the New and Import dialogs make from their values, or null after the message.
std::unique_ptr<HeightGrid> MakeGrid(const GridValues& values);

// The grid in the file at path, or on standard input for "-"; null after the message.
std::unique_ptr<HeightGrid> ReadGrid(const std::string& path);
class Progress;
// The grid file, whole or not at all, to path or to standard output for "-"; the writing is the
// part from..1 of progress (when given), which is done once the file is.
int WriteGrid(const HeightGrid& grid, const std::string& path, Progress* progress = nullptr, double from = 0.0);

// The message with the system's reason in place of its closing "!" ("Couldn't write out.t3d: No
// space left on device"); the message as it is when there is no reason.
std::string WithReason(const std::string& message, const std::string& reason);

// Opens the writer on path, or on standard output for "-"; false after the message and its reason.
bool OpenOutput(SafeFileWriter& writer, const std::string& path);
// Commits the writer; kExitDone, or kExitFailed after the message and its reason.
int CommitOutput(SafeFileWriter& writer);

// The message when memory ran out: kGridOutOfMemoryMessage for the grid being worked on, once its
// size is known (MakeGrid and ReadGrid note it).
std::string NotEnoughMemoryMessage();

// The mapping that --heights LOW:HIGH gives, or the default; keep set for --heights keep (each value
// its own height: 0 to the format's largest value, known once the picture is read). The reason when
// the value is neither.
std::optional<std::string> ParseMappingOption(const Arguments& arguments, HeightMapping& mapping, bool& keep);

// The command whose usage an error shows, and the usage texts.
void SetActiveCommand(const Command* command);
void PrintCommandUsage(std::FILE* out, const Command& command);
void PrintUsage(std::FILE* out);

// --max-error E (a number, at least 0) and --max-polygons N (a whole number, at least 1): bounds
// set when either is given, left empty when neither is; the reason when a value is refused.
std::optional<std::string> ParseAdaptiveOptions(const Arguments& arguments, std::optional<AdaptiveBounds>& bounds);
