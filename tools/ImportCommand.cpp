// import: a heightmap picture (BMP, PNG, PGM or RAW, told by content) into a new grid.

#include <string>

#include "tools/Commands.h"
#include "tools/formats/HeightmapInput.h"

namespace {

constexpr char kCouldNotReadPictureMessage[] = "Couldn't read %s!";

}  // namespace

int RunImport(const Arguments& arguments) {
  const std::string& picturePath = arguments[0];
  GridValues values{};
  if (const auto reason = ParseGridValues(arguments[1], arguments[2], values)) return UsageError(*reason);
  HeightMapping mapping;
  if (const auto reason = ParseMappingOption(arguments, mapping)) return UsageError(*reason);
  ResampleFilter filter = ResampleFilter::kNearest;
  if (const auto name = arguments.Option("--filter")) {
    if (*name == "bilinear") {
      filter = ResampleFilter::kBilinear;
    } else if (*name != "nearest") {
      return UsageError("--filter takes nearest or bilinear, not " + *name);
    }
  }
  std::optional<RawSize> raw;
  if (const auto size = arguments.Option("--raw")) {
    const auto parsed = ParseSize(*size);
    if (!parsed || parsed->width < 1 || parsed->height < 1) {
      return UsageError("--raw takes WIDTHxHEIGHT in pixels: " + *size);
    }
    raw = RawSize{parsed->width, parsed->height};
  }

  // The editor reads the picture before it asks for the size, so a bad picture is reported first.
  std::string reason;
  const auto bytes = ReadInputBytes(picturePath, reason);
  HeightmapReadResult read;
  if (bytes) {
    read = DecodeHeightmap(*bytes, raw);
    reason = read.message;
  }
  if (!read.heightmap) {
    if (!reason.empty()) ReportError(reason);
    ReportError(Format(kCouldNotReadPictureMessage, picturePath.c_str()));
    return kExitFailed;
  }
  const std::unique_ptr<HeightGrid> grid = MakeGrid(values);
  if (!grid) return kExitFailed;
  ResampleHeightmap(*grid, *read.heightmap, mapping, filter);
  return WriteGrid(*grid, arguments[3]);
}
