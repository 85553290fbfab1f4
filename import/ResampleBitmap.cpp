/*
 * Turns palette indices into grid heights through the shared nearest-pixel loop.
 */
#include "import/ResampleBitmap.h"

#include "import/IndexedBitmap.h"

void ResampleBitmap(HeightGrid& grid, const IndexedBitmap& bitmap) {
  // Index 255 becomes height 1020; a bitmap without pixels sets samples to 0.
  ResampleNearest(grid, bitmap.width, bitmap.height,
                  [&bitmap](int32_t x, int32_t y) { return static_cast<int32_t>(bitmap.IndexAt(x, y)) * 4; });
}
