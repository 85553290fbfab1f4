#pragma once
// A picture's rows taken whole, for the tests of the heightmap readers and the resampler: what a
// reader handed over, whether it handed every row once in the order it announced, and its refusal.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "files/ByteSource.h"
#include "grid/HeightGrid.h"
#include "import/Heightmap.h"

struct Heightmap {
  HeightmapHeader header;
  std::vector<uint16_t> values;  // x + y * width, top row first
  uint16_t At(int32_t x, int32_t y) const {
    return values[static_cast<size_t>(x) + static_cast<size_t>(y) * static_cast<size_t>(header.width)];
  }
};

class WholeHeightmap final : public HeightmapRows {
 public:
  bool Begin(const HeightmapHeader& header) override {
    map_.header = header;
    map_.values.assign(static_cast<size_t>(header.width) * static_cast<size_t>(header.height), 0);
    return true;
  }
  bool Row(int32_t y, const uint16_t* values) override {
    const int32_t expected = map_.header.bottomUp ? map_.header.height - 1 - rows_ : rows_;
    if (y != expected) inOrder_ = false;
    if (y >= 0 && y < map_.header.height) {
      std::copy(values, values + map_.header.width,
                map_.values.begin() + static_cast<long>(y) * map_.header.width);
    }
    ++rows_;
    return true;
  }
  // Every row once, in the announced order.
  bool Whole() const { return inOrder_ && rows_ == map_.header.height; }
  const Heightmap& Map() const { return map_; }

 private:
  Heightmap map_;
  int32_t rows_ = 0;
  bool inOrder_ = true;
};

// What a reader made of bytes: the picture when it read them whole, else its message.
struct WholeRead {
  std::optional<Heightmap> heightmap;
  std::string message;
  bool inOrder = true;  // the rows came each once, in the announced order
};

template <typename Reader>
WholeRead ReadWhole(const std::vector<uint8_t>& bytes, Reader read) {
  MemoryBytes source(bytes);
  WholeHeightmap rows;
  const HeightmapReadResult result = read(source, rows);
  WholeRead whole;
  whole.message = result.message;
  if (result.whole) {
    whole.inOrder = rows.Whole();
    whole.heightmap = rows.Map();
  }
  return whole;
}

// The picture's rows resampled into the grid, handed over top row first or bottom row first.
inline void ResampleWhole(HeightGrid& grid, const Heightmap& map, const HeightMapping& mapping,
                          ResampleFilter filter, bool bottomUp = false) {
  HeightmapHeader header = map.header;
  header.bottomUp = bottomUp;
  HeightmapResampler resampler(grid, header, mapping, filter);
  for (int32_t i = 0; i < header.height; ++i) {
    const int32_t y = bottomUp ? header.height - 1 - i : i;
    resampler.Row(y, map.values.data() + static_cast<size_t>(y) * static_cast<size_t>(header.width));
  }
}
