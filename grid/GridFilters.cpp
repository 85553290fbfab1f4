#include "grid/GridFilters.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <limits>
#include <vector>

#include "base/ParallelLoop.h"
#include "grid/HeightGrid.h"

// Row dr = -1 is the row with the lower index, column dc = -1 the column with the lower index.
const Kernel3x3 SmoothKernel = {{
    0.0f, 0.5f, 0.0f,  //
    0.5f, 4.0f, 0.5f,  //
    0.0f, 0.5f, 0.0f,  //
}};

// Only the centre weight: every sample within +-2^24 comes back unchanged, larger ones lose the
// bits that a float cannot hold.
const Kernel3x3 SharpenKernel = {{
    0.0f, 0.0f, 0.0f,  //
    0.0f, 1.0f, 0.0f,  //
    0.0f, 0.0f, 0.0f,  //
}};

namespace {

// Truncation toward zero. Only samples near the ends of the int32 range can give a quotient outside
// it (the float running sum may round 2^31 - 1 up to 2^31); those are clamped to the nearest end.
// A zero divisor (no kernel of the program has one) can give NaN, stored as 0.
int32_t TruncateToSample(double quotient) {
  if (quotient != quotient) return 0;
  if (quotient >= 2147483648.0) return std::numeric_limits<int32_t>::max();
  if (quotient <= -2147483649.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(quotient);
}

// The weight for column offset dc and row offset dr, widened to double.
double Weight(const Kernel3x3& kernel, int dc, int dr) {
  return static_cast<double>(kernel.weights[(dr + 1) * 3 + (dc + 1)]);
}

}  // namespace

namespace {

// The old samples and the kernel's weights, widened once: what every row of the result is made from.
struct KernelRows {
  const int32_t* old = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  double divisor = 0.0;
  double wLeftDown, wRightUp, wRightDown, wCentre, wLeftUp, wUp, wRight, wLeft, wDown;

  // Rows [first, last) of the result, into the result's storage.
  void Filter(int32_t first, int32_t last, int32_t* filtered) const {
    const size_t stride = static_cast<size_t>(width);
    for (int32_t r = first; r < last; ++r) {
      // The same one-step wrap as HeightGrid::Sample, worked out once per row and column instead of
      // per read: row -1 is the last row, row height the first (a single row is its own neighbour).
      const int32_t rowUp = r == 0 ? height - 1 : r - 1;
      const int32_t rowDown = r == height - 1 ? 0 : r + 1;
      const int32_t* up = old + static_cast<size_t>(rowUp) * stride;
      const int32_t* mid = old + static_cast<size_t>(r) * stride;
      const int32_t* down = old + static_cast<size_t>(rowDown) * stride;
      int32_t* out = filtered + static_cast<size_t>(r) * stride;

      for (int32_t c = 0; c < width; ++c) {
        const int32_t left = c == 0 ? width - 1 : c - 1;
        const int32_t right = c == width - 1 ? 0 : c + 1;

        // The saved heights depend on this exact order and on every rounding step: each product is
        // exact in double; the running sum is rounded to float after its first term and after each
        // of the next seven additions; the last product joins in double, unrounded.
        float sum = static_cast<float>(static_cast<double>(down[left]) * wLeftDown);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(up[right]) * wRightUp);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(down[right]) * wRightDown);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(mid[c]) * wCentre);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(up[left]) * wLeftUp);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(up[c]) * wUp);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(mid[right]) * wRight);
        sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(mid[left]) * wLeft);
        const double total = static_cast<double>(sum) + static_cast<double>(down[c]) * wDown;
        out[c] = TruncateToSample(total / divisor);
      }
    }
  }
};

// Below this many samples a second thread costs more than it saves.
constexpr size_t kSamplesPerThread = size_t{1} << 16;

// The most rows a thread takes at a time, and the progress's unit.
constexpr int32_t kStepRows = 64;

}  // namespace

std::vector<int32_t> KernelSamples(const HeightGrid& grid, const Kernel3x3& kernel, unsigned threads,
                                   const std::function<void(int32_t rowsDone)>& onRows) {
  assert(grid.samples.size() == static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height));
  KernelRows rows;
  rows.old = grid.samples.data();
  rows.width = grid.width;
  rows.height = grid.height;
  // The divisor is summed in float, weight 0 first.
  float divisorSum = 0.0f;
  for (float weight : kernel.weights) divisorSum += weight;
  rows.divisor = static_cast<double>(divisorSum);
  rows.wLeftDown = Weight(kernel, -1, +1);
  rows.wRightUp = Weight(kernel, +1, -1);
  rows.wRightDown = Weight(kernel, +1, +1);
  rows.wCentre = Weight(kernel, 0, 0);
  rows.wLeftUp = Weight(kernel, -1, -1);
  rows.wUp = Weight(kernel, 0, -1);
  rows.wRight = Weight(kernel, +1, 0);
  rows.wLeft = Weight(kernel, -1, 0);
  rows.wDown = Weight(kernel, 0, +1);

  std::vector<int32_t> filtered(grid.samples.size());
  // Steps of rows, each made from the old samples alone: in any order, on any thread. A short grid
  // takes shorter steps, so that every thread gets one.
  const size_t byWork = std::max<size_t>(1, grid.samples.size() / kSamplesPerThread);
  const unsigned threadCount = LoopThreads(byWork, threads);
  const int32_t stepRows = std::clamp<int32_t>(grid.height / static_cast<int32_t>(threadCount), 1, kStepRows);
  const size_t steps = (static_cast<size_t>(grid.height) + stepRows - 1) / static_cast<size_t>(stepRows);
  std::atomic<int32_t> done{0};
  int32_t reported = 0;
  const auto report = [&] {
    // Every kStepRows rows, as one thread would say it.
    const int32_t rowsDone = done.load(std::memory_order_relaxed) / kStepRows * kStepRows;
    if (rowsDone > reported) onRows(reported = rowsDone);
  };
  ParallelFor(
      steps, threadCount,
      [&](size_t step) {
        const int32_t first = static_cast<int32_t>(step) * stepRows;
        const int32_t last = std::min(first + stepRows, grid.height);
        rows.Filter(first, last, filtered.data());
        done.fetch_add(last - first, std::memory_order_relaxed);
      },
      onRows ? std::function<void()>(report) : nullptr);
  return filtered;
}

void ApplyKernel(HeightGrid& grid, const Kernel3x3& kernel, const std::function<void(int32_t rowsDone)>& onRows) {
  // Every result comes from the old samples; only then do they go.
  grid.samples = KernelSamples(grid, kernel, 0, onRows);
}

namespace {

// The classic 15-bit linear congruential generator: its own state, so the fill neither depends on
// nor disturbs anyone else's use of the C library's rand().
class RandomHeights {
 public:
  explicit RandomHeights(uint32_t seed) : state_(seed) {}

  // Uniform in 0..32767.
  int32_t Next() {
    state_ = state_ * 1103515245u + 12345u;
    return static_cast<int32_t>((state_ >> 16) & 0x7FFFu);
  }

 private:
  uint32_t state_;
};

}  // namespace

void FillRandomWithSeed(HeightGrid& grid, uint32_t seed) {
  RandomHeights generator(seed);
  // The sample vector is row-major, so its order is row 0 column 0 upward, then row 1, ...
  for (int32_t& sample : grid.samples) sample = generator.Next() / 256;
}

void FillRandom(HeightGrid& grid) {
  // Whole seconds: two fills within the same second give the same heights.
  FillRandomWithSeed(grid, static_cast<uint32_t>(std::time(nullptr)));
}
