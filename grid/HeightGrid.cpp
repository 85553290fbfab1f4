/*
 * Create tests a 64-bit size before narrowing it to int32, while the constructor only asserts it;
 * Sample reads the zero-filled samples as a surface whose opposite edges meet.
 */
#include "grid/HeightGrid.h"

#include <cassert>
#include <new>

bool GridSizeAllowed(int64_t width, int64_t height) {
  if (width < 1 || height < 1) return false;
  // Bounding each side first keeps the product within int64: at most 2^26 * 2^26 = 2^52.
  if (width > kMaxGridSamples || height > kMaxGridSamples) return false;
  return width * height <= kMaxGridSamples;
}

HeightGrid::HeightGrid(int32_t width, int32_t height) : width(width), height(height) {
  assert(GridSizeAllowed(width, height) && "callers check the size first");
  samples.assign(static_cast<size_t>(width) * static_cast<size_t>(height), 0);
}

std::unique_ptr<HeightGrid> HeightGrid::Create(int64_t width, int64_t height) {
  if (!GridSizeAllowed(width, height)) return nullptr;
  return std::make_unique<HeightGrid>(static_cast<int32_t>(width), static_cast<int32_t>(height));
}

double HeightGrid::Sample(int32_t c, int32_t r) const {
  // One correction step per axis, not a modulo: callers stay within one step of an edge.
  if (c < 0) {
    c += width;
  } else if (c >= width) {
    // With width 9, column 9 becomes 0, but 18 becomes 9, which At would index as column 0 of the
    // next row.
    c -= width;
  }
  if (r < 0) {
    r += height;
  } else if (r >= height) {
    r -= height;
  }
  return static_cast<double>(At(c, r));
}
