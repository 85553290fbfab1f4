/*
 * Counts the samples a height mapping cannot represent, and turns grid rows into 16-bit values and
 * then bytes; the row functions test no sample themselves, so the count has to come first.
 */
#include "export/HeightmapOutput.h"

#include <algorithm>
#include <vector>

#include "grid/HeightGrid.h"

std::optional<HeightsOutside> HeightsOutsideMapping(const HeightGrid& grid, const HeightMapping& mapping) {
  uint64_t outside = 0;
  for (const int32_t sample : grid.samples) {
    if (sample < mapping.low || sample > mapping.high) ++outside;
  }
  if (outside == 0) return std::nullopt;
  // A nonzero count proves there is at least one sample, so both iterators can be dereferenced; an
  // empty grid has already returned.
  const auto [lowest, highest] = std::minmax_element(grid.samples.begin(), grid.samples.end());
  return HeightsOutside{outside, *lowest, *highest};
}

void MapGridRow(const HeightGrid& grid, int32_t row, const HeightMapping& mapping, uint16_t* values) {
  for (int32_t c = 0; c < grid.width; ++c) {
    values[c] = static_cast<uint16_t>(MapHeightToValue(grid.At(c, row), 65535, mapping));
  }
}

void AppendRawRows(const HeightGrid& grid, int32_t rowBegin, int32_t rowEnd, const HeightMapping& mapping,
                   std::string& out) {
  std::vector<uint16_t> values(static_cast<size_t>(grid.width));
  for (int32_t r = rowBegin; r < rowEnd; ++r) {
    MapGridRow(grid, r, mapping, values.data());
    for (const uint16_t value : values) {
      // Shifts fix the byte order whatever the host's: 0x1234 is appended as 0x34, then 0x12.
      out += static_cast<char>(value & 0xFF);
      out += static_cast<char>(value >> 8);
    }
  }
}
