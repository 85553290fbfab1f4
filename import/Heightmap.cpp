#include "import/Heightmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "grid/HeightGrid.h"
#include "import/IndexedBitmap.h"
#include "import/ResampleBitmap.h"

namespace {

HeightmapReadResult Refuse(std::string message) {
  return HeightmapReadResult{std::nullopt, std::move(message)};
}

bool SizeAllowed(int64_t width, int64_t height) {
  return width >= 1 && height >= 1 && width <= kMaxHeightmapSide && height <= kMaxHeightmapSide &&
         width * height <= kMaxHeightmapPixels;
}

std::string SizeMessage(const char* format, int64_t width, int64_t height) {
  char text[160];
  std::snprintf(text, sizeof text, "%s of %lldx%lld pixels is too large (at most %lld pixels, %d a side)",
                format, static_cast<long long>(width), static_cast<long long>(height),
                static_cast<long long>(kMaxHeightmapPixels), kMaxHeightmapSide);
  return text;
}

bool IsPgmSpace(uint8_t c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f';
}

// Reads the next header number of a PGM: white space and comments (from '#' to the end of the line)
// before it; the number is decimal digits ending at white space or a comment.
std::optional<uint64_t> PgmNumber(const std::vector<uint8_t>& bytes, size_t& at) {
  for (;;) {
    while (at < bytes.size() && IsPgmSpace(bytes[at])) ++at;
    if (at < bytes.size() && bytes[at] == '#') {
      while (at < bytes.size() && bytes[at] != '\n' && bytes[at] != '\r') ++at;
      continue;
    }
    break;
  }
  uint64_t value = 0;
  const size_t start = at;
  while (at < bytes.size() && bytes[at] >= '0' && bytes[at] <= '9') {
    value = value * 10 + (bytes[at] - '0');
    if (value > 0xFFFFFFFFull) return std::nullopt;  // no header number of ours is that long
    ++at;
  }
  if (at == start) return std::nullopt;
  if (at < bytes.size() && !IsPgmSpace(bytes[at]) && bytes[at] != '#') return std::nullopt;
  return value;
}

}  // namespace

bool LooksLikePgm(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '2');
}

HeightmapReadResult ReadPgm(const std::vector<uint8_t>& bytes) {
  if (!LooksLikePgm(bytes)) return Refuse("not a PGM picture");
  if (bytes[1] == '2') return Refuse("plain (P2) PGM is not read; convert it to binary (P5) PGM");
  size_t at = 2;
  const auto width = PgmNumber(bytes, at);
  const auto height = PgmNumber(bytes, at);
  const auto maxValue = PgmNumber(bytes, at);
  if (!width || !height || !maxValue) return Refuse("PGM header is damaged or cut short");
  if (*maxValue < 1 || *maxValue > 65535) return Refuse("PGM maximum value must be 1 to 65535");
  if (*width < 1 || *height < 1) return Refuse("PGM picture has no pixels");
  if (!SizeAllowed(static_cast<int64_t>(*width), static_cast<int64_t>(*height))) {
    return Refuse(SizeMessage("PGM picture", static_cast<int64_t>(*width), static_cast<int64_t>(*height)));
  }
  // Exactly one white-space byte ends the header; the rest of the file is the pixels (and perhaps
  // further pictures, which are not read).
  if (at >= bytes.size()) return Refuse("PGM file ends before its pixels");
  ++at;
  const size_t bytesPerValue = *maxValue > 255 ? 2 : 1;
  const size_t count = static_cast<size_t>(*width) * static_cast<size_t>(*height);
  if ((bytes.size() - at) / bytesPerValue < count) return Refuse("PGM file ends inside its pixels");

  Heightmap map;
  map.width = static_cast<int32_t>(*width);
  map.height = static_cast<int32_t>(*height);
  map.maxValue = static_cast<uint32_t>(*maxValue);
  map.values.resize(count);
  const uint8_t* p = bytes.data() + at;
  for (size_t i = 0; i < count; ++i) {
    const uint16_t value =
        bytesPerValue == 2 ? static_cast<uint16_t>((p[2 * i] << 8) | p[2 * i + 1]) : uint16_t{p[i]};
    if (value > map.maxValue) {
      char text[120];
      std::snprintf(text, sizeof text, "PGM value %u at pixel %zu is above the maximum value %u", value, i,
                    map.maxValue);
      return Refuse(text);
    }
    map.values[i] = value;
  }
  return HeightmapReadResult{std::move(map), {}};
}

std::optional<RawSize> SquareRawSize(uint64_t length) {
  const uint64_t values = length / 2;
  uint64_t side = static_cast<uint64_t>(std::llround(std::sqrt(static_cast<double>(values))));
  while (side * side > values) --side;
  while ((side + 1) * (side + 1) <= values) ++side;
  if (length == 0 || length % 2 != 0 || side * side != values) return std::nullopt;
  return RawSize{static_cast<int32_t>(side), static_cast<int32_t>(side)};
}

HeightmapReadResult ReadRaw16(const std::vector<uint8_t>& bytes, RawSize size) {
  const uint64_t length = bytes.size();
  const int64_t width = size.width;
  const int64_t height = size.height;
  if (width < 1 || height < 1) return Refuse("the RAW size must be at least 1x1");
  if (!SizeAllowed(width, height)) return Refuse(SizeMessage("RAW picture", width, height));
  if (length != static_cast<uint64_t>(width * height) * 2) {
    char text[200];
    std::snprintf(text, sizeof text, "RAW file of %llu bytes is not %lldx%lld 16-bit values (%llu bytes)",
                  static_cast<unsigned long long>(length), static_cast<long long>(width),
                  static_cast<long long>(height), static_cast<unsigned long long>(width * height * 2));
    return Refuse(text);
  }
  Heightmap map;
  map.width = static_cast<int32_t>(width);
  map.height = static_cast<int32_t>(height);
  map.maxValue = 65535;
  map.values.resize(static_cast<size_t>(width * height));
  for (size_t i = 0; i < map.values.size(); ++i) {
    map.values[i] = static_cast<uint16_t>(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  }
  return HeightmapReadResult{std::move(map), {}};
}

void CropHeightmap(Heightmap& heightmap, int32_t x, int32_t y, int32_t width, int32_t height) {
  // Each kept row moves to an earlier place (or stays), so copying rows in order overwrites only
  // rows already copied.
  const size_t from = static_cast<size_t>(heightmap.width);
  const size_t to = static_cast<size_t>(width);
  uint16_t* values = heightmap.values.data();
  for (int32_t r = 0; r < height; ++r) {
    const uint16_t* source = values + static_cast<size_t>(y + r) * from + static_cast<size_t>(x);
    std::copy(source, source + to, values + static_cast<size_t>(r) * to);
  }
  heightmap.values.resize(to * static_cast<size_t>(height));
  heightmap.width = width;
  heightmap.height = height;
}

NodataScan ScanNodata(const Heightmap& heightmap, uint16_t nodata) {
  NodataScan scan;
  uint32_t lowest = 0x10000;
  for (uint16_t value : heightmap.values) {
    if (value == nodata) {
      ++scan.count;
    } else if (value < lowest) {
      lowest = value;
    }
  }
  if (lowest <= 0xFFFF) scan.lowestValid = static_cast<uint16_t>(lowest);
  return scan;
}

void ReplaceValue(Heightmap& heightmap, uint16_t nodata, uint16_t replacement) {
  std::replace(heightmap.values.begin(), heightmap.values.end(), nodata, replacement);
}

Heightmap HeightmapFromBitmap(const IndexedBitmap& bitmap) {
  Heightmap map;
  map.width = bitmap.width;
  map.height = bitmap.height;
  map.maxValue = 255;
  map.values.assign(bitmap.pixels.begin(), bitmap.pixels.end());
  return map;
}

std::optional<HeightMapping> ParseHeightMapping(const std::string& text) {
  const size_t colon = text.find(':', 1);  // a leading '-' is the low value's sign, never the colon
  if (colon == std::string::npos) return std::nullopt;
  HeightMapping mapping;
  const char* end = text.data() + text.size();
  const auto low = std::from_chars(text.data(), text.data() + colon, mapping.low);
  const auto high = std::from_chars(text.data() + colon + 1, end, mapping.high);
  if (low.ec != std::errc() || low.ptr != text.data() + colon || high.ec != std::errc() || high.ptr != end ||
      colon + 1 == text.size()) {
    return std::nullopt;
  }
  if (mapping.low >= mapping.high) return std::nullopt;
  return mapping;
}

int32_t MapValueToHeight(double value, uint32_t maxValue, const HeightMapping& mapping) {
  const double span = static_cast<double>(int64_t{mapping.high} - mapping.low);
  // One product and one division, then the nearest whole number; the offset is added exactly.
  const double offset = std::floor(span * value / static_cast<double>(maxValue) + 0.5);
  return static_cast<int32_t>(mapping.low + static_cast<int64_t>(offset));
}

uint32_t MapHeightToValue(int32_t height, uint32_t maxValue, const HeightMapping& mapping) {
  const int64_t span = int64_t{mapping.high} - mapping.low;
  const int64_t above = int64_t{height} - mapping.low;
  // Exact in integers: (above * max / span) rounded, halves up.
  return static_cast<uint32_t>((2 * above * maxValue + span) / (2 * span));
}

void ResampleHeightmap(HeightGrid& grid, const Heightmap& heightmap, const HeightMapping& mapping,
                       ResampleFilter filter) {
  if (grid.width < 1 || grid.height < 1 || heightmap.values.empty()) return;
  // Every value's height once, so the loops below only look up.
  std::vector<int32_t> heightOf(heightmap.maxValue + 1);
  for (uint32_t v = 0; v <= heightmap.maxValue; ++v) {
    heightOf[v] = MapValueToHeight(static_cast<double>(v), heightmap.maxValue, mapping);
  }
  const size_t gridWidth = static_cast<size_t>(grid.width);

  if (filter == ResampleFilter::kNearest) {
    // The editor's import, step for step, with the mapped value in place of index times 4.
    ResampleNearest(grid, heightmap.width, heightmap.height,
                    [&](int32_t x, int32_t y) { return heightOf[heightmap.At(x, y)]; });
    return;
  }

  // Bilinear: the grid's corners sit on the picture's corner pixels, the rest evenly between.
  const auto position = [](int32_t index, int32_t gridSize, int32_t pictureSize) {
    if (gridSize < 2) return 0.0;
    return static_cast<double>(index) * static_cast<double>(pictureSize - 1) /
           static_cast<double>(gridSize - 1);
  };
  for (int32_t r = 0; r < grid.height; ++r) {
    const double py = position(r, grid.height, heightmap.height);
    const int32_t y0 = std::min(static_cast<int32_t>(py), heightmap.height - 1);
    const int32_t y1 = std::min(y0 + 1, heightmap.height - 1);
    const double fy = py - y0;
    int32_t* row = grid.samples.data() + static_cast<size_t>(r) * gridWidth;
    for (int32_t c = 0; c < grid.width; ++c) {
      const double px = position(c, grid.width, heightmap.width);
      const int32_t x0 = std::min(static_cast<int32_t>(px), heightmap.width - 1);
      const int32_t x1 = std::min(x0 + 1, heightmap.width - 1);
      const double fx = px - x0;
      if (fx == 0.0 && fy == 0.0) {
        row[c] = heightOf[heightmap.At(x0, y0)];  // on a pixel: exactly its height
        continue;
      }
      const double top = heightmap.At(x0, y0) * (1.0 - fx) + heightmap.At(x1, y0) * fx;
      const double bottom = heightmap.At(x0, y1) * (1.0 - fx) + heightmap.At(x1, y1) * fx;
      row[c] = MapValueToHeight(top * (1.0 - fy) + bottom * fy, heightmap.maxValue, mapping);
    }
  }
}
