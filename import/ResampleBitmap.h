#pragma once
// ResampleBitmap: sets every sample of a grid from one pixel of a picture, palette index times 4.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "grid/HeightGrid.h"

class IndexedBitmap;

// The pixels that the import takes along one axis, sample after sample: steps of picture size /
// grid size, accumulated in single precision (the accumulated position picks the pixel), held
// inside the picture.
class NearestAxis {
 public:
  // The step is divided in double and held in float; the positions are float sums of it.
  NearestAxis(int32_t pictureSize, int32_t gridSize)
      : step_(static_cast<float>(static_cast<double>(pictureSize) / static_cast<double>(gridSize))),
        last_(static_cast<float>(std::max(pictureSize - 1, 0))) {}

  // The pixel of the next sample. Past about 8000 samples the float sum can reach the picture's far
  // edge; the position is then held on the last pixel, which also keeps it in int32 range.
  int32_t Next() {
    const int32_t pixel = static_cast<int32_t>(std::min(position_, last_));  // toward zero; position >= 0
    // Accumulated, not index * step: the running float sum decides which pixel is taken.
    position_ = position_ + step_;
    return pixel;
  }

 private:
  float step_;
  float last_;
  float position_ = 0.0f;
};

// Sets every sample of the grid to heightAt(x, y) of the pixel that the import takes for it.
template <typename HeightAt>
void ResampleNearest(HeightGrid& grid, int32_t pictureWidth, int32_t pictureHeight, HeightAt heightAt) {
  if (grid.width < 1 || grid.height < 1) return;
  const size_t gridWidth = static_cast<size_t>(grid.width);
  NearestAxis rows(pictureHeight, grid.height);
  for (int32_t r = 0; r < grid.height; ++r) {
    const int32_t y = rows.Next();
    int32_t* row = grid.samples.data() + static_cast<size_t>(r) * gridWidth;
    NearestAxis columns(pictureWidth, grid.width);
    for (int32_t c = 0; c < grid.width; ++c) row[c] = heightAt(columns.Next(), y);
  }
}

// The editor's import: each sample is its pixel's palette index times 4.
void ResampleBitmap(HeightGrid& grid, const IndexedBitmap& bitmap);
