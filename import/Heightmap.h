#pragma once
// Heightmap: a picture of unsigned sample values (8- or 16-bit grey, PGM, RAW, palette indices) and
// how its values become grid heights. The PGM and RAW readers live here; PNG lives with the batch tool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct HeightGrid;
class IndexedBitmap;

// Heightmaps wider or taller than this, or with more pixels than kMaxHeightmapPixels, are refused
// before anything is allocated.
constexpr int32_t kMaxHeightmapSide = 65536;
constexpr int64_t kMaxHeightmapPixels = int64_t{256} * 1024 * 1024;

struct Heightmap {
  int32_t width = 0;
  int32_t height = 0;
  // The format's full range is 0..maxValue: 255 for 8-bit pictures and palette indices, 65535 for
  // 16-bit ones, a PGM's own maximum otherwise.
  uint32_t maxValue = 255;
  std::vector<uint16_t> values;  // x + y * width, top row first

  uint16_t At(int32_t x, int32_t y) const {
    return values[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(width)];
  }
};

// What a reader made of the bytes: the heightmap, or the message that says why there is none.
struct HeightmapReadResult {
  std::optional<Heightmap> heightmap;
  std::string message;
};

// True when the bytes start as a binary or plain PGM ("P5" or "P2").
bool LooksLikePgm(const std::vector<uint8_t>& bytes);
// A binary PGM (P5): one image, maximum value 1..65535 (two big-endian bytes a value above 255).
// Values above the maximum, a short file and the plain form (P2) are refused with a message.
HeightmapReadResult ReadPgm(const std::vector<uint8_t>& bytes);

struct RawSize {
  int32_t width;
  int32_t height;
};
// The size of a square RAW heightmap of length bytes (2 * n * n), or nothing when no square fits.
std::optional<RawSize> SquareRawSize(uint64_t length);
// 16-bit little-endian values, top row first, nothing else in the file: exactly size's values.
HeightmapReadResult ReadRaw16(const std::vector<uint8_t>& bytes, RawSize size);

// Keeps only the window of width x height pixels whose top-left pixel is (x, y), in place; the
// window must lie inside the heightmap.
void CropHeightmap(Heightmap& heightmap, int32_t x, int32_t y, int32_t width, int32_t height);

// How many values equal a nodata value, and the lowest value that does not (none when all do).
struct NodataScan {
  uint64_t count = 0;
  std::optional<uint16_t> lowestValid;
};
NodataScan ScanNodata(const Heightmap& heightmap, uint16_t nodata);
// Sets every value equal to nodata to replacement.
void ReplaceValue(Heightmap& heightmap, uint16_t nodata, uint16_t replacement);

// The palette indices of a loaded 8-bit bitmap, range 0..255.
Heightmap HeightmapFromBitmap(const IndexedBitmap& bitmap);

// The format's full range 0..maxValue maps linearly onto low..high, rounded to the nearest whole
// height (halves away from low). The default gives an 8-bit value v exactly 4 * v.
struct HeightMapping {
  int32_t low = 0;
  int32_t high = 1020;
};

// "LOW:HIGH", two decimal integers with low < high; nothing when the text is not so.
std::optional<HeightMapping> ParseHeightMapping(const std::string& text);

// The height of value v (0..maxValue) under the mapping.
int32_t MapValueToHeight(double value, uint32_t maxValue, const HeightMapping& mapping);
// The value 0..maxValue nearest to height, which must lie within low..high.
uint32_t MapHeightToValue(int32_t height, uint32_t maxValue, const HeightMapping& mapping);

enum class ResampleFilter {
  kNearest,   // the editor's import: accumulated float steps of picture size / grid size, one pixel a sample
  kBilinear,  // corners on corners: sample (c, r) reads picture point (c * (pw-1)/(gw-1), r * (ph-1)/(gh-1))
};

// Sets every sample of the grid from the heightmap through the mapping.
void ResampleHeightmap(HeightGrid& grid, const Heightmap& heightmap, const HeightMapping& mapping,
                       ResampleFilter filter);
