#include "import/Heightmap.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

#include "grid/HeightGrid.h"
#include "import/ResampleBitmap.h"

namespace {

HeightmapReadResult Refuse(std::string message) {
  return HeightmapReadResult{false, false, std::move(message)};
}

HeightmapReadResult Stopped() {
  return HeightmapReadResult{false, true, {}};
}

// The sides are compared before the product is formed, and && stops at the first failure, so huge
// sizes never reach the multiplication.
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
  // Loops because a comment may be followed by more white space and further comments.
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
    // Tested after every digit, so the 64-bit value cannot wrap however many digits follow, and an
    // accepted number also fits the int64_t casts in ReadPgm.
    if (value > 0xFFFFFFFFull) return std::nullopt;  // no header number of ours is that long
    ++at;
  }
  if (at == start) return std::nullopt;
  // A number running into other text, such as "12x", is refused. On success the position stays on
  // the byte after the last digit, which lets ReadPgm step over a single byte before the pixels.
  if (at < bytes.size() && !IsPgmSpace(bytes[at]) && bytes[at] != '#') return std::nullopt;
  return value;
}

}  // namespace

// The plain P2 form is accepted here too, so that ReadPgm can answer it with advice to convert
// rather than "not a PGM picture".
bool LooksLikePgm(const std::vector<uint8_t>& bytes) {
  return bytes.size() >= 2 && bytes[0] == 'P' && (bytes[1] == '5' || bytes[1] == '2');
}

HeightmapReadResult ReadPgm(ByteSource& bytes, HeightmapRows& rows) {
  // The header from the first bytes: more of them while the header runs to their end.
  const uint64_t total = bytes.Size();
  std::vector<uint8_t> head;
  std::optional<uint64_t> width, height, maxValue;
  size_t at = 2;
  for (size_t want = 4096;; want *= 2) {
    head.resize(static_cast<size_t>(std::min<uint64_t>(want, total)));
    if (!bytes.ReadAt(0, head.data(), head.size())) return Refuse("PGM header is damaged or cut short");
    if (!LooksLikePgm(head)) return Refuse("not a PGM picture");
    if (head[1] == '2') return Refuse("plain (P2) PGM is not read; convert it to binary (P5) PGM");
    at = 2;
    width = PgmNumber(head, at);
    height = width ? PgmNumber(head, at) : std::nullopt;
    maxValue = height ? PgmNumber(head, at) : std::nullopt;
    // Whole when it ends before the last byte read (that byte may be the one after the header).
    if (at + 1 < head.size() || head.size() == total) break;
  }
  if (!width || !height || !maxValue) return Refuse("PGM header is damaged or cut short");
  if (*maxValue < 1 || *maxValue > 65535) return Refuse("PGM maximum value must be 1 to 65535");
  if (*width < 1 || *height < 1) return Refuse("PGM picture has no pixels");
  if (!SizeAllowed(static_cast<int64_t>(*width), static_cast<int64_t>(*height))) {
    return Refuse(SizeMessage("PGM picture", static_cast<int64_t>(*width), static_cast<int64_t>(*height)));
  }
  // Exactly one white-space byte ends the header; the rest of the file is the pixels (and perhaps
  // further pictures, which are not read).
  if (at >= total) return Refuse("PGM file ends before its pixels");
  ++at;
  const size_t bytesPerValue = *maxValue > 255 ? 2 : 1;
  const uint64_t count = *width * *height;
  if ((total - at) / bytesPerValue < count) return Refuse("PGM file ends inside its pixels");

  const HeightmapHeader header{static_cast<int32_t>(*width), static_cast<int32_t>(*height),
                               static_cast<uint32_t>(*maxValue), false};
  if (!rows.Begin(header)) return Stopped();
  const size_t rowBytes = static_cast<size_t>(*width) * bytesPerValue;
  std::vector<uint8_t> stored(rowBytes);
  std::vector<uint16_t> values(static_cast<size_t>(*width));
  for (int32_t y = 0; y < header.height; ++y) {
    if (!bytes.ReadAt(at + static_cast<uint64_t>(y) * rowBytes, stored.data(), rowBytes)) {
      return Refuse("PGM file ends inside its pixels");
    }
    const uint8_t* p = stored.data();
    for (size_t x = 0; x < values.size(); ++x) {
      const uint16_t value =
          bytesPerValue == 2 ? static_cast<uint16_t>((p[2 * x] << 8) | p[2 * x + 1]) : uint16_t{p[x]};
      if (value > header.maxValue) {
        char text[120];
        std::snprintf(text, sizeof text, "PGM value %u at pixel %zu is above the maximum value %u", value,
                      static_cast<size_t>(y) * values.size() + x, header.maxValue);
        return Refuse(text);
      }
      values[x] = value;
    }
    if (!rows.Row(y, values.data())) return Stopped();
  }
  return HeightmapReadResult{true, false, {}};
}

std::optional<RawSize> SquareRawSize(uint64_t length) {
  const uint64_t values = length / 2;
  uint64_t side = static_cast<uint64_t>(std::llround(std::sqrt(static_cast<double>(values))));
  while (side * side > values) --side;
  while ((side + 1) * (side + 1) <= values) ++side;
  if (length == 0 || length % 2 != 0 || side * side != values) return std::nullopt;
  return RawSize{static_cast<int32_t>(side), static_cast<int32_t>(side)};
}

HeightmapReadResult ReadRaw16(ByteSource& bytes, RawSize size, HeightmapRows& rows) {
  const uint64_t length = bytes.Size();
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
  if (!rows.Begin(HeightmapHeader{size.width, size.height, 65535, false})) return Stopped();
  const size_t rowBytes = static_cast<size_t>(width) * 2;
  std::vector<uint8_t> stored(rowBytes);
  std::vector<uint16_t> values(static_cast<size_t>(width));
  for (int32_t y = 0; y < size.height; ++y) {
    if (!bytes.ReadAt(static_cast<uint64_t>(y) * rowBytes, stored.data(), rowBytes)) {
      return Refuse("RAW file ends inside its values");
    }
    for (size_t x = 0; x < values.size(); ++x) {
      values[x] = static_cast<uint16_t>(stored[2 * x] | (stored[2 * x + 1] << 8));
    }
    if (!rows.Row(y, values.data())) return Stopped();
  }
  return HeightmapReadResult{true, false, {}};
}

std::optional<HeightMapping> ParseHeightMapping(const std::string& text) {
  const size_t colon = text.find(':', 1);  // a leading '-' is the low value's sign, never the colon
  if (colon == std::string::npos) return std::nullopt;
  HeightMapping mapping;
  const char* end = text.data() + text.size();
  const auto low = std::from_chars(text.data(), text.data() + colon, mapping.low);
  const auto high = std::from_chars(text.data() + colon + 1, end, mapping.high);
  // Both numbers must use up their whole side of the colon: "-100:200" passes, while "1:2x", "1:"
  // and " 1:2" do not. A number too large for its field fails through ec.
  if (low.ec != std::errc() || low.ptr != text.data() + colon || high.ec != std::errc() || high.ptr != end ||
      colon + 1 == text.size()) {
    return std::nullopt;
  }
  // A strictly positive span keeps the division in MapHeightToValue away from zero.
  if (mapping.low >= mapping.high) return std::nullopt;
  return mapping;
}

int32_t MapValueToHeight(double value, uint32_t maxValue, const HeightMapping& mapping) {
  // Widened first, because the difference of two int32 heights can need 33 bits with its sign.
  // With 0:1000 and maxValue 255, value 128 gives 128000 / 255 = 501.96, so height 502.
  const double span = static_cast<double>(int64_t{mapping.high} - mapping.low);
  // One product and one division, then the nearest whole number; the offset is added exactly.
  const double offset = std::floor(span * value / static_cast<double>(maxValue) + 0.5);
  return static_cast<int32_t>(mapping.low + static_cast<int64_t>(offset));
}

// The reverse of MapValueToHeight, for heights from low to high; one below low would make the sum
// negative and wrap in the unsigned result. With 0:1000 and maxValue 255, height 502 gives (256020
// + 1000) / 2000 = 128.
uint32_t MapHeightToValue(int32_t height, uint32_t maxValue, const HeightMapping& mapping) {
  const int64_t span = int64_t{mapping.high} - mapping.low;
  const int64_t above = int64_t{height} - mapping.low;
  // Exact in integers: (above * max / span) rounded, halves up.
  return static_cast<uint32_t>((2 * above * maxValue + span) / (2 * span));
}

namespace {

// Bilinear: the grid's corners sit on the picture's corner pixels, the rest evenly between.
double BilinearPosition(int32_t index, int32_t gridSize, int32_t pictureSize) {
  if (gridSize < 2) return 0.0;
  return static_cast<double>(index) * static_cast<double>(pictureSize - 1) / static_cast<double>(gridSize - 1);
}

// The picture row above a bilinear sample (the first of the two it reads).
int32_t BilinearTopRow(int32_t r, int32_t gridHeight, int32_t pictureHeight) {
  return std::min(static_cast<int32_t>(BilinearPosition(r, gridHeight, pictureHeight)), pictureHeight - 1);
}

}  // namespace

HeightmapResampler::HeightmapResampler(HeightGrid& grid, const HeightmapHeader& picture,
                                       const HeightMapping& mapping, ResampleFilter filter)
    : grid_(grid), picture_(picture), mapping_(mapping), filter_(filter) {
  // Every value's height once, so that the rows only look up.
  heightOf_.resize(picture.maxValue + 1);
  for (uint32_t v = 0; v <= picture.maxValue; ++v) {
    heightOf_[v] = MapValueToHeight(static_cast<double>(v), picture.maxValue, mapping);
  }
  // Each grid row waits for one picture row: nearest, the row it takes; bilinear, the later of the
  // two it reads in the order the rows come. That row never goes back as the grid row goes on.
  firstRow_.assign(static_cast<size_t>(picture.height) + 1, grid.height);
  NearestAxis nearest(picture.height, grid.height);
  int32_t next = 0;
  for (int32_t r = 0; r < grid.height; ++r) {
    int32_t waits = 0;
    if (filter == ResampleFilter::kNearest) {
      waits = nearest.Next();
    } else {
      const int32_t top = BilinearTopRow(r, grid.height, picture.height);
      waits = picture.bottomUp ? top : std::min(top + 1, picture.height - 1);
    }
    for (; next <= waits; ++next) firstRow_[static_cast<size_t>(next)] = r;
  }
}

void HeightmapResampler::Row(int32_t y, const uint16_t* values) {
  const int32_t from = firstRow_[static_cast<size_t>(y)];
  const int32_t to = firstRow_[static_cast<size_t>(y) + 1];
  for (int32_t r = from; r < to; ++r) {
    if (filter_ == ResampleFilter::kNearest) {
      SetNearest(r, values);
      continue;
    }
    // The other row read is the one that came before, or this one.
    const int32_t top = BilinearTopRow(r, grid_.height, picture_.height);
    const int32_t bottom = std::min(top + 1, picture_.height - 1);
    if (picture_.bottomUp) {
      SetBilinear(r, values, bottom == y ? values : previous_.data());
    } else {
      SetBilinear(r, top == y ? values : previous_.data(), values);
    }
  }
  if (filter_ == ResampleFilter::kBilinear) previous_.assign(values, values + picture_.width);
}

void HeightmapResampler::SetNearest(int32_t r, const uint16_t* values) {
  // The editor's import, step for step, with the mapped value in place of index times 4.
  int32_t* row = grid_.samples.data() + static_cast<size_t>(r) * static_cast<size_t>(grid_.width);
  NearestAxis columns(picture_.width, grid_.width);
  for (int32_t c = 0; c < grid_.width; ++c) row[c] = heightOf_[values[columns.Next()]];
}

void HeightmapResampler::SetBilinear(int32_t r, const uint16_t* top, const uint16_t* bottom) {
  const double py = BilinearPosition(r, grid_.height, picture_.height);
  const double fy = py - BilinearTopRow(r, grid_.height, picture_.height);
  int32_t* row = grid_.samples.data() + static_cast<size_t>(r) * static_cast<size_t>(grid_.width);
  for (int32_t c = 0; c < grid_.width; ++c) {
    const double px = BilinearPosition(c, grid_.width, picture_.width);
    const int32_t x0 = std::min(static_cast<int32_t>(px), picture_.width - 1);
    const int32_t x1 = std::min(x0 + 1, picture_.width - 1);
    const double fx = px - x0;
    if (fx == 0.0 && fy == 0.0) {
      row[c] = heightOf_[top[x0]];  // on a pixel: exactly its height
      continue;
    }
    const double above = top[x0] * (1.0 - fx) + top[x1] * fx;
    const double below = bottom[x0] * (1.0 - fx) + bottom[x1] * fx;
    row[c] = MapValueToHeight(above * (1.0 - fy) + below * fy, picture_.maxValue, mapping_);
  }
}
