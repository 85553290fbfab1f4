#pragma once
// Builds BMP files byte by byte for the reader's tests.

#include <cstdint>
#include <vector>

struct BmpLayout {
  int32_t width = 0;
  int32_t height = 0;  // negative: rows stored top row first
  uint16_t bitCount = 8;
  uint32_t compression = 0;
  uint32_t infoSize = 40;
  uint32_t colourCount = 0;       // biClrUsed; 0 writes 256 entries
  int64_t offBits = -1;           // -1: right after the palette
  std::vector<uint8_t> gap = {};  // bytes between the palette and the pixel data
};

inline void PutU16(std::vector<uint8_t>& out, uint16_t v) {
  out.push_back(static_cast<uint8_t>(v));
  out.push_back(static_cast<uint8_t>(v >> 8));
}

inline void PutU32(std::vector<uint8_t>& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Palette entry i is blue i, green 255 - i, red i / 2: colours that no index shares.
inline std::vector<uint8_t> MakeBmp(const BmpLayout& layout, const std::vector<uint8_t>& pixelData) {
  const uint32_t entries = layout.colourCount == 0 ? 256 : layout.colourCount;
  const uint32_t paletteEnd = 14 + layout.infoSize + 4 * entries;
  const uint32_t offBits = layout.offBits < 0 ? paletteEnd + static_cast<uint32_t>(layout.gap.size())
                                              : static_cast<uint32_t>(layout.offBits);
  std::vector<uint8_t> out;
  out.push_back('B');
  out.push_back('M');
  PutU32(out, paletteEnd + static_cast<uint32_t>(layout.gap.size() + pixelData.size()));
  PutU32(out, 0);
  PutU32(out, offBits);
  PutU32(out, layout.infoSize);
  PutU32(out, static_cast<uint32_t>(layout.width));
  PutU32(out, static_cast<uint32_t>(layout.height));
  PutU16(out, 1);
  PutU16(out, layout.bitCount);
  PutU32(out, layout.compression);
  PutU32(out, static_cast<uint32_t>(pixelData.size()));
  PutU32(out, 2835);
  PutU32(out, 2835);
  PutU32(out, layout.colourCount);
  PutU32(out, 0);
  out.resize(14 + layout.infoSize, 0);  // the rest of a longer header
  for (uint32_t i = 0; i < entries; ++i) {
    out.push_back(static_cast<uint8_t>(i));
    out.push_back(static_cast<uint8_t>(255 - i));
    out.push_back(static_cast<uint8_t>(i / 2));
    out.push_back(0);
  }
  out.insert(out.end(), layout.gap.begin(), layout.gap.end());
  out.insert(out.end(), pixelData.begin(), pixelData.end());
  return out;
}

// Rows as stored: each padded with zero bytes to a multiple of 4, the last one too.
inline std::vector<uint8_t> PaddedRows(const std::vector<std::vector<uint8_t>>& rows) {
  std::vector<uint8_t> out;
  for (const auto& row : rows) {
    out.insert(out.end(), row.begin(), row.end());
    out.resize((out.size() + 3) / 4 * 4, 0);
  }
  return out;
}
