#pragma once
// ResampleBitmap: sets every sample of a grid from one pixel of a picture, palette index times 4.

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "grid/HeightGrid.h"

class IndexedBitmap;

// Sets every sample of the grid to heightAt(x, y) of the pixel that the import takes for it: steps
// of picture width / grid width and picture height / grid height, accumulated in single precision
// (the accumulated position picks the pixel); positions are held inside the picture.
template <typename HeightAt>
void ResampleNearest(HeightGrid& grid, int32_t pictureWidth, int32_t pictureHeight, HeightAt heightAt) {
  if (grid.width < 1 || grid.height < 1) return;
  // The steps are divided in double and held in float; the positions below are float sums of them.
  const float stepX = static_cast<float>(static_cast<double>(pictureWidth) / static_cast<double>(grid.width));
  const float stepY =
      static_cast<float>(static_cast<double>(pictureHeight) / static_cast<double>(grid.height));
  // Past about 8000 samples along an axis the float sum can reach the picture's far edge; the
  // position is then held on the last column or row. Clamping before the conversion also keeps it
  // in int32 range.
  const float lastX = static_cast<float>(std::max(pictureWidth - 1, 0));
  const float lastY = static_cast<float>(std::max(pictureHeight - 1, 0));

  const size_t gridWidth = static_cast<size_t>(grid.width);
  float posY = 0.0f;
  for (int32_t r = 0; r < grid.height; ++r) {
    const int32_t y = static_cast<int32_t>(std::min(posY, lastY));  // truncation toward zero; posY >= 0
    int32_t* row = grid.samples.data() + static_cast<size_t>(r) * gridWidth;
    float posX = 0.0f;
    for (int32_t c = 0; c < grid.width; ++c) {
      const int32_t x = static_cast<int32_t>(std::min(posX, lastX));
      row[c] = heightAt(x, y);
      // Accumulated, not c * stepX: the running float sum decides which pixel is taken.
      posX = posX + stepX;
    }
    posY = posY + stepY;
  }
}

// The editor's import: each sample is its pixel's palette index times 4.
void ResampleBitmap(HeightGrid& grid, const IndexedBitmap& bitmap);
