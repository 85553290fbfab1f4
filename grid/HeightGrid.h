#pragma once
// grid/: the terrain document, its filters and random fill, and its file (standard C++ only).
// HeightGrid: the terrain document, width x height int32 heights spaced `scale` apart on the ground.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// The largest grid any part of the program makes: 64 Mi samples (256 MiB). Beyond that a grid can
// neither be drawn nor exported in reasonable time, and sample indices stay far from int32 overflow.
constexpr int64_t kMaxGridSamples = int64_t{64} * 1024 * 1024;

// Sizes count samples: a grid of w x h cells has (w + 1) x (h + 1) samples. Grid point (c, r) stands
// at x = c * scale, y = r * scale, z = its sample. Heights are never clamped by the grid.
struct HeightGrid {
  std::optional<std::string> path;  // the grid file it was loaded from or last saved to
  int32_t width = 0;                // samples per row (columns)
  int32_t height = 0;               // rows
  float scale = 64.0f;              // ground distance between neighbouring samples, world units
  std::vector<int32_t> samples;     // row-major: column c, row r at c + r * width

  // All samples zero, scale 64, no path. The size must be allowed (GridSizeAllowed).
  HeightGrid(int32_t width, int32_t height);

  // A new grid, or null when GridSizeAllowed refuses the size.
  static std::unique_ptr<HeightGrid> Create(int64_t width, int64_t height);

  // The height at (c, r) with one wrap step per axis: -1 reads the last column/row, width the first.
  double Sample(int32_t c, int32_t r) const;

  int32_t& At(int32_t c, int32_t r) {
    return samples[static_cast<size_t>(c) + static_cast<size_t>(r) * width];
  }
  int32_t At(int32_t c, int32_t r) const {
    return samples[static_cast<size_t>(c) + static_cast<size_t>(r) * width];
  }
};

// True when a grid of width x height samples (both at least 1, product at most kMaxGridSamples) may be made.
bool GridSizeAllowed(int64_t width, int64_t height);

// The message for a size that GridSizeAllowed refuses; %lld are the width and height in samples.
constexpr const char kGridTooLargeMessage[] = "Couldn't make a grid of %lldx%lld samples!";
// The message for an allowed grid that memory cannot hold; %d are the width and height in samples.
constexpr const char kGridOutOfMemoryMessage[] = "Not enough memory for a grid of %dx%d samples!";
