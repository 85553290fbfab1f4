#pragma once
// The numbers of scarpwork-cli's command line: sizes, scales, the heights mapping, adaptive bounds.

#include <charconv>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

#include "import/Heightmap.h"
#include "mesh/AdaptiveSurface.h"
#include "tools/CommandLine.h"

struct HeightGrid;

// A decimal number of type T with nothing before or after it, in no locale; none when out of T's
// range. A float may read as an infinity or a NaN: the caller refuses those.
template <typename T>
std::optional<T> ParseNumber(std::string_view text) {
  T value{};
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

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

// The mapping that --heights LOW:HIGH gives, or the default; keep set for --heights keep (each value
// its own height: 0 to the format's largest value, known once the picture is read). The reason when
// the value is neither.
std::optional<std::string> ParseMappingOption(const Arguments& arguments, HeightMapping& mapping, bool& keep);

// --max-error E (a number, at least 0) and --max-polygons N (a whole number, at least 1): bounds
// set when either is given, left empty when neither is; the reason when a value is refused.
std::optional<std::string> ParseAdaptiveOptions(const Arguments& arguments,
                                                std::optional<AdaptiveBounds>& bounds);

// What to say when the adaptive surface within bounds does not fit in memory beside the grid: the
// bounds as the options gave them, and the grid's size.
std::string AdaptiveOutOfMemoryMessage(const HeightGrid& grid, const AdaptiveBounds& bounds);

// The most --base takes: the span of a grid's heights, so the floor stays within 2^32 of zero.
constexpr double kMaxBaseDepth = 2147483647.0;

// --base B (a finite number from 0 to kMaxBaseDepth): the floor B below the lowest sample; left
// empty without the option (the editor's floor); the reason when the value is refused.
std::optional<std::string> ParseBaseOption(const Arguments& arguments, std::optional<double>& depth);

// The floor in use: B below the grid's lowest sample with --base B, else the editor's kFloorLevel.
double FloorLevelOf(const HeightGrid& grid, const std::optional<double>& depth);

// A floor level as its shortest text that reads back as the same double ("-16").
std::string FloorText(double level);
