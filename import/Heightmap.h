#pragma once
// Heightmap: a picture of unsigned sample values (8- or 16-bit grey, PGM, RAW, palette indices),
// read row by row, and how its values become grid heights. The PGM and RAW readers live here; PNG
// lives with the batch tool.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/ByteSource.h"

struct HeightGrid;

// Heightmaps wider or taller than this, or with more pixels than kMaxHeightmapPixels, are refused
// before anything is allocated.
constexpr int32_t kMaxHeightmapSide = 65536;
constexpr int64_t kMaxHeightmapPixels = int64_t{256} * 1024 * 1024;

// What a reader tells of a picture before its rows. The format's full range is 0..maxValue: 255
// for 8-bit pictures and palette indices, 65535 for 16-bit ones, a PGM's own maximum otherwise.
struct HeightmapHeader {
  int32_t width = 0;
  int32_t height = 0;
  uint32_t maxValue = 255;
  bool bottomUp = false;  // the rows come bottom row first
};

// Takes a picture's rows as its reader decodes them, so that no reader holds the picture whole:
// the header, then each row once, top row first (bottom row first when the header says so).
class HeightmapRows {
 public:
  virtual ~HeightmapRows() = default;
  // Each returns false to stop the reading; the taker keeps its own reason.
  virtual bool Begin(const HeightmapHeader& header) = 0;
  // The width values of picture row y (0 is the top).
  virtual bool Row(int32_t y, const uint16_t* values) = 0;
};

// What a reader made of the bytes: every row handed over, the taker stopped it, or the message that
// says why the picture is refused.
struct HeightmapReadResult {
  bool whole = false;
  bool stopped = false;
  std::string message;
};

// True when the bytes start as a binary or plain PGM ("P5" or "P2").
bool LooksLikePgm(const std::vector<uint8_t>& bytes);
// A binary PGM (P5): one image, maximum value 1..65535 (two big-endian bytes a value above 255).
// Values above the maximum, a short file and the plain form (P2) are refused with a message.
HeightmapReadResult ReadPgm(ByteSource& bytes, HeightmapRows& rows);

struct RawSize {
  int32_t width;
  int32_t height;
};
// The size of a square RAW heightmap of length bytes (2 * n * n), or nothing when no square fits.
std::optional<RawSize> SquareRawSize(uint64_t length);
// 16-bit little-endian values, top row first, nothing else in the file: exactly size's values.
HeightmapReadResult ReadRaw16(ByteSource& bytes, RawSize size, HeightmapRows& rows);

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

// Sets the samples of a grid from a picture's rows as they arrive, through the mapping: each grid
// row once the picture rows it reads are in, so that at most two rows of the picture are held.
// Rows come in one order, top first or bottom first; the samples are the same either way.
class HeightmapResampler {
 public:
  // The grid (at least 1 x 1) of a picture of width x height pixels, values 0..maxValue.
  HeightmapResampler(HeightGrid& grid, const HeightmapHeader& picture, const HeightMapping& mapping,
                     ResampleFilter filter);
  // The width values of picture row y, in the header's order.
  void Row(int32_t y, const uint16_t* values);

 private:
  void SetNearest(int32_t r, const uint16_t* values);
  void SetBilinear(int32_t r, const uint16_t* top, const uint16_t* bottom);

  HeightGrid& grid_;
  HeightmapHeader picture_;
  HeightMapping mapping_;
  ResampleFilter filter_;
  std::vector<int32_t> heightOf_;  // every value's height
  // Picture row y completes grid rows firstRow_[y] to firstRow_[y + 1] - 1.
  std::vector<int32_t> firstRow_;
  std::vector<int32_t> pictureRowOf_;  // the nearest filter's picture row of each grid row, while built
  std::vector<uint16_t> previous_;     // the bilinear filter's row before (above or below)
};
