#pragma once
// The grids the core benchmarks share: made once per size and kept for the whole run.

#include <cstdint>
#include <map>

#include "grid/GridFilters.h"
#include "grid/HeightGrid.h"

// The editor's Random with a fixed seed: heights 0..127, so that nearly every cell is two triangles.
inline const HeightGrid& SharedRandomGrid(int32_t samples) {
  static std::map<int32_t, HeightGrid> grids;
  auto found = grids.find(samples);
  if (found == grids.end()) {
    found = grids.emplace(samples, HeightGrid(samples, samples)).first;
    found->second.scale = 32.0f;
    FillRandomWithSeed(found->second, 4242);
  }
  return found->second;
}
