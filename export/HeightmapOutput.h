#pragma once
// The grid as a 16-bit heightmap: each sample mapped back through the heights mapping to a value.

#include <cstdint>
#include <optional>
#include <string>

#include "import/Heightmap.h"

struct HeightGrid;

// The samples that have no value under a mapping: how many lie outside low..high, and the grid's
// lowest and highest sample.
struct HeightsOutside {
  uint64_t count;
  int32_t lowest;
  int32_t highest;
};
// Nothing when every sample has a value under the mapping.
std::optional<HeightsOutside> HeightsOutsideMapping(const HeightGrid& grid, const HeightMapping& mapping);

// The 16-bit values of one row of the grid, row 0 first; every sample must lie within the mapping.
void MapGridRow(const HeightGrid& grid, int32_t row, const HeightMapping& mapping, uint16_t* values);

// Rows rowBegin..rowEnd-1 as RAW: 16-bit little-endian values, appended to out.
void AppendRawRows(const HeightGrid& grid, int32_t rowBegin, int32_t rowEnd, const HeightMapping& mapping,
                   std::string& out);
