#pragma once
// IndexedBitmap: an 8-bit palette picture read from a BMP file; only the palette indices matter.

#include <cstdint>
#include <string>
#include <vector>

// Pictures wider or taller than this are refused before anything is allocated.
constexpr int32_t kMaxBitmapSide = 32768;

struct BitmapLoadResult {
  bool loaded = false;
  std::string message;  // the reader's own message, or empty when it fails silently (the caller reports)
};

class IndexedBitmap {
 public:
  virtual ~IndexedBitmap() = default;

  // Reads the picture at path. On failure the bitmap holds no pixels.
  virtual BitmapLoadResult Load(const std::string& path);
  // The palette index at column x, row y (row 0 is the top); 0 when no pixels are held.
  // Callers keep 0 <= x < width and 0 <= y < height.
  virtual uint8_t IndexAt(int32_t x, int32_t y) const;

  // The same reading from bytes in memory.
  BitmapLoadResult LoadFromBytes(const std::vector<uint8_t>& file);

  int32_t width = 0;
  int32_t height = 0;
  uint8_t fileHeader[14] = {};
  uint8_t infoHeader[40] = {};
  uint8_t palette[256][4] = {};  // blue, green, red, reserved
  std::vector<uint8_t> pixels;   // x + y * width, top row first
};
