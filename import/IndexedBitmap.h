#pragma once
// import/: 8-bit BMP pictures and their resampling into a grid (standard C++ only).
// IndexedBitmap: an 8-bit palette picture read from a BMP file; only the palette indices matter.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "files/ByteSource.h"

// Pictures wider or taller than this are refused before anything is allocated.
constexpr int32_t kMaxBitmapSide = 32768;

// Larger files are refused before they are read: the largest picture accepted, stored uncompressed,
// with the longest info header and a full palette, fits well within it.
constexpr int64_t kMaxBitmapFileBytes = int64_t{kMaxBitmapSide} * kMaxBitmapSide + 4096;

struct BitmapLoadResult {
  // What a refusal comes from where its message does not say it (the editor's words are kept as
  // they are; the batch tool adds the cause).
  enum class Cause {
    kOther,
    kHeadersCutShort,  // the file ends before the info header's bit count
    kRowsCutShort,     // the file ends before the last row's pixels
    kRunsEndEarly,     // the run-length data is too short for the picture's size
  };
  bool loaded = false;
  std::string message;  // the reader's own message, or empty when it fails silently (the caller reports)
  Cause cause = Cause::kOther;
};

// Accepted: 8 bits per pixel, uncompressed or RLE8, info headers of 40, 52, 56, 108 or 124 bytes, a
// palette of biClrUsed entries (0 meaning 256), bottom-up or top-down rows, pixel data at bfOffBits
// when that lies between the end of the palette and the end of the file, else right after the palette.
class IndexedBitmap {
 public:
  virtual ~IndexedBitmap() = default;

  // Reads the picture at path: a file into one buffer of its size, in which an uncompressed picture
  // is also decoded; a pipe or a device in blocks joined at the end, until its end, until the headers
  // decide the outcome, or until the file-size limit. On failure the bitmap holds no pixels and its
  // width and height are 0; the headers and palette are set only by a successful load.
  virtual BitmapLoadResult Load(const std::string& path);
  // The palette index at column x, row y (row 0 is the top); 0 when no pixels are held, and for a
  // pixel outside the picture. Callers keep 0 <= x < width and 0 <= y < height.
  virtual uint8_t IndexAt(int32_t x, int32_t y) const;

  // The same reading from bytes in memory.
  BitmapLoadResult LoadFromBytes(const std::vector<uint8_t>& file);

  int32_t width = 0;
  int32_t height = 0;
  uint8_t fileHeader[14] = {};
  uint8_t infoHeader[40] = {};
  uint8_t palette[256][4] = {};  // blue, green, red, reserved; entries past the file's count stay 0
  std::vector<uint8_t> pixels;   // x + y * width, top row first
};

// The size and row order that a BMP's headers give.
struct BitmapShape {
  int32_t width;
  int32_t height;
  bool topDown;  // the file holds the top row first
};

// Reads a BMP where it lies, as LoadFromBytes reads it (the same checks in the same order, the same
// messages), without holding its pixels: onShape once the headers and sizes are sound, then onRow
// with the palette indices of each picture row y (0 is the top) in the file's order. Either returns
// false to stop; the result is then not loaded and has no message.
BitmapLoadResult ReadBitmapRows(ByteSource& bytes, const std::function<bool(const BitmapShape& shape)>& onShape,
                                const std::function<bool(int32_t y, const uint8_t* indices)>& onRow);
