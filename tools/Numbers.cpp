/*
 * Turns option and argument text into checked numbers for grids, height mappings, adaptive
 * surfaces and bases. ParseSize hands back the parsed value, so nullopt means failure there; the
 * functions that hand back an optional string work the other way round, where nullopt means
 * accepted and a string is the refusal to show. Their results go out through reference parameters,
 * which are assigned once the checks have passed, except for the keep flag.
 */
#include "tools/Numbers.h"

#include <cmath>
#include <limits>

#include "grid/HeightGrid.h"
#include "mesh/SolidLayout.h"
#include "tools/Messages.h"

// Splits at the first x or X, so "512x256" gives width 512 and height 256. Only the form is judged
// here; a zero size is left to GridSizeRefusal.
std::optional<CellSize> ParseSize(std::string_view text) {
  const size_t cross = text.find_first_of("xX");
  if (cross == std::string_view::npos) return std::nullopt;
  const auto width = ParseNumber<int32_t>(text.substr(0, cross));
  const auto height = ParseNumber<int32_t>(text.substr(cross + 1));
  if (!width || !height) return std::nullopt;
  return CellSize{*width, *height};
}

namespace {

// A decimal number whose value a float cannot hold (1e39, 1e-50).
bool PastFloatRange(std::string_view text) {
  // from_chars leaves the value alone when it is out of range, but still moves stop past the whole
  // number. Comparing stop with end therefore keeps "1e39m" from counting as a number too large.
  float value = 0.0f;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  return error == std::errc::result_out_of_range && stop == end;
}

}  // namespace

std::optional<std::string> ParseGridValues(const std::string& size, const std::string& scale,
                                           GridValues& values) {
  const auto cells = ParseSize(size);
  if (!cells) return "the size is not WIDTHxHEIGHT in whole cells: " + size;
  if (const auto reason = GridSizeRefusal(*cells)) return reason;
  // The ground spacing: fractions allowed, as the grid holds it as a float.
  const auto spacing = ParseNumber<float>(scale);
  // Asked before the general check below, which would otherwise call a well-formed 1e39 "not a
  // number".
  if (!spacing && PastFloatRange(scale)) {
    return Format("the scale is out of range (it takes 1 to %.9g): %s",
                  static_cast<double>(std::numeric_limits<float>::max()), scale.c_str());
  }
  if (!spacing || !std::isfinite(*spacing)) return "the scale is not a number: " + scale;
  // Written to refuse a NaN too, though the parser lets none through.
  if (!(*spacing >= 1.0f)) return "the scale (the samples' spacing) takes 1 or more: " + scale;
  values = GridValues{*cells, *spacing};
  return std::nullopt;
}

std::optional<std::string> GridSizeRefusal(const CellSize& cells) {
  if (cells.width < 1 || cells.height < 1) {
    return Format("a grid takes at least 1 cell each way, not %dx%d", cells.width, cells.height);
  }
  // Widened before adding 1, because a width of 2147483647 would overflow an int. Samples sit on
  // the cell corners, so 8191 cells need 8192 samples along that side.
  const long long columns = static_cast<long long>(cells.width) + 1;
  const long long rows = static_cast<long long>(cells.height) + 1;
  if (GridSizeAllowed(columns, rows)) return std::nullopt;
  return Format(
      "a grid holds at most %lld samples (the largest square is 8191x8191 cells); %dx%d cells are "
      "%lldx%lld samples",
      static_cast<long long>(kMaxGridSamples), cells.width, cells.height, columns, rows);
}

std::optional<std::string> ParseMappingOption(const Arguments& arguments, HeightMapping& mapping,
                                              bool& keep) {
  const auto text = arguments.Option("--heights");
  // Cleared before anything else, so a value the caller left there can't pass for "keep". Without
  // the option, or with "keep", mapping stays as the caller set it.
  keep = false;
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

std::optional<std::string> ParseAdaptiveOptions(const Arguments& arguments,
                                                std::optional<AdaptiveBounds>& bounds) {
  // Collected in a local, so a bad --max-polygons after a good --max-error leaves the caller's
  // bounds untouched.
  AdaptiveBounds parsed;
  if (const auto text = arguments.Option("--max-error")) {
    const auto value = ParseNumber<double>(*text);
    if (!value || !std::isfinite(*value) || *value < 0.0)
      return "--max-error takes a height of 0 or more: " + *text;
    parsed.maxError = *value;
  }
  if (const auto text = arguments.Option("--max-polygons")) {
    const auto value = ParseNumber<int64_t>(*text);
    if (!value || *value < 1) return "--max-polygons takes a whole number of 1 or more: " + *text;
    parsed.maxTriangles = *value;
  }
  // Tests whether a bound was given, not its value: "--max-error 0" still sets bounds. With
  // neither option, bounds is left alone.
  if (parsed.maxError || parsed.maxTriangles) bounds = parsed;
  return std::nullopt;
}

std::string AdaptiveOutOfMemoryMessage(const HeightGrid& grid, const AdaptiveBounds& bounds) {
  std::string within;
  if (bounds.maxError) within = "--max-error " + FloorText(*bounds.maxError);
  if (bounds.maxError && bounds.maxTriangles) within += " and ";
  if (bounds.maxTriangles) within += "--max-polygons " + std::to_string(*bounds.maxTriangles);
  return Format(
      "not enough memory for the adaptive surface within %s beside the grid of %dx%d samples: a larger "
      "--max-error or a smaller --max-polygons makes it smaller",
      within.c_str(), grid.width, grid.height);
}

std::optional<std::string> ParseBaseOption(const Arguments& arguments, std::optional<double>& depth) {
  const auto text = arguments.Option("--base");
  if (!text) return std::nullopt;
  const auto value = ParseNumber<double>(*text);
  if (!value || !std::isfinite(*value) || *value < 0.0 || *value > kMaxBaseDepth)
    return "--base takes a depth from 0 to 2147483647: " + *text;
  depth = *value;
  return std::nullopt;
}

// A depth of 0 is still a depth and goes to FloorBelowLowest; only a missing one gives the fixed
// kFloorLevel.
double FloorLevelOf(const HeightGrid& grid, const std::optional<double>& depth) {
  return depth ? FloorBelowLowest(grid, *depth) : kFloorLevel;
}

std::string FloorText(double level) {
  // to_chars writes the shortest text that reads back as the same double, 24 characters at most,
  // so 32 is enough. It adds no terminating zero, hence the string is built from the start and end
  // pointers.
  char text[32];
  return std::string(text, std::to_chars(text, text + sizeof text, level).ptr);
}
