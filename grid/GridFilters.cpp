#include "grid/GridFilters.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cstddef>
#include <limits>
#include <thread>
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

// The kernel's weights widened to double once, and its divisor.
struct Weights {
  double leftDown, rightUp, rightDown, centre, leftUp, up, right, left, down;
  double divisor;
};

Weights WidenedWeights(const Kernel3x3& kernel) {
  Weights w;
  w.leftDown = Weight(kernel, -1, +1);
  w.rightUp = Weight(kernel, +1, -1);
  w.rightDown = Weight(kernel, +1, +1);
  w.centre = Weight(kernel, 0, 0);
  w.leftUp = Weight(kernel, -1, -1);
  w.up = Weight(kernel, 0, -1);
  w.right = Weight(kernel, +1, 0);
  w.left = Weight(kernel, -1, 0);
  w.down = Weight(kernel, 0, +1);
  // The divisor is summed in float, weight 0 first.
  float divisorSum = 0.0f;
  for (float weight : kernel.weights) divisorSum += weight;
  w.divisor = static_cast<double>(divisorSum);
  return w;
}

// The grid is worked through line by line: its rows, or, where rows are longer than this, its
// columns (a grid that wide has at most 1024 rows). A line's copies then stay small beside the grid.
constexpr int32_t kLongestRowLine = 65536;

// Copies of lines, all bands together, stay within this.
constexpr size_t kCopyBytes = size_t{32} << 20;

// Below this many samples a second thread costs more than it saves.
constexpr size_t kSamplesPerThread = size_t{1} << 16;

// Progress is told every this many lines.
constexpr int32_t kProgressLines = 64;

// The grid seen as lines: line i starts at samples + i * lineStep, its positions lie posStep apart.
struct Lines {
  int32_t* samples = nullptr;
  int32_t count = 0;   // lines
  int32_t length = 0;  // positions a line
  size_t lineStep = 0, posStep = 0;

  // Line i's old samples into copy[1..length], with its wrap neighbours around them: copy[0] is the
  // last position's, copy[length + 1] the first's.
  void Copy(int32_t i, int32_t* copy) const {
    const int32_t* from = samples + static_cast<size_t>(i) * lineStep;
    if (posStep == 1) {
      std::copy(from, from + length, copy + 1);
    } else {
      for (int32_t p = 0; p < length; ++p) copy[p + 1] = from[static_cast<size_t>(p) * posStep];
    }
    copy[0] = copy[length];
    copy[length + 1] = copy[1];
  }
};

// Line i of the result from the old lines before it, itself and after it (copies as Lines::Copy
// makes them), written over line i. Lines are rows (before: the row above, dr = -1) or, kColumns,
// columns (before: the column to the left, dc = -1).
template <bool kColumns>
void FilterLine(const Weights& w, const Lines& lines, int32_t i, const int32_t* before, const int32_t* line,
                const int32_t* after) {
  int32_t* out = lines.samples + static_cast<size_t>(i) * lines.lineStep;
  for (int32_t p = 1; p <= lines.length; ++p) {
    // The nine old samples by (dc, dr).
    int32_t leftDown, rightUp, rightDown, leftUp, up, right, left, down;
    const int32_t centre = line[p];
    if constexpr (kColumns) {
      leftDown = before[p + 1], rightUp = after[p - 1], rightDown = after[p + 1], leftUp = before[p - 1];
      up = line[p - 1], right = after[p], left = before[p], down = line[p + 1];
    } else {
      leftDown = after[p - 1], rightUp = before[p + 1], rightDown = after[p + 1], leftUp = before[p - 1];
      up = before[p], right = line[p + 1], left = line[p - 1], down = after[p];
    }
    // The saved heights depend on this exact order and on every rounding step: each product is
    // exact in double; the running sum is rounded to float after its first term and after each
    // of the next seven additions; the last product joins in double, unrounded.
    float sum = static_cast<float>(static_cast<double>(leftDown) * w.leftDown);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(rightUp) * w.rightUp);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(rightDown) * w.rightDown);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(centre) * w.centre);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(leftUp) * w.leftUp);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(up) * w.up);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(right) * w.right);
    sum = static_cast<float>(static_cast<double>(sum) + static_cast<double>(left) * w.left);
    const double total = static_cast<double>(sum) + static_cast<double>(down) * w.down;
    out[static_cast<size_t>(p - 1) * lines.posStep] = TruncateToSample(total / w.divisor);
  }
}

// A run of lines [first, end) that one thread rewrites, and its four copies of lines: three that
// turn as it goes down (the line before, the line, the line after) and the old line after its last,
// which the next band (or, wrapped, the first) overwrites first.
struct Band {
  int32_t first = 0, end = 0;
  int32_t* copies = nullptr;  // 4 lines of length + 2

  int32_t* Turning(int32_t k, size_t stride) const { return copies + static_cast<size_t>(k % 3) * stride; }
  int32_t* After(size_t stride) const { return copies + 3 * stride; }
};

}  // namespace

void ApplyKernel(HeightGrid& grid, const Kernel3x3& kernel, unsigned threads,
                 const std::function<void(double linesDone)>& onProgress) {
  assert(grid.samples.size() == static_cast<size_t>(grid.width) * static_cast<size_t>(grid.height));
  const Weights w = WidenedWeights(kernel);
  Lines lines;
  lines.samples = grid.samples.data();
  const bool columns = grid.width > kLongestRowLine;
  lines.count = columns ? grid.width : grid.height;
  lines.length = columns ? grid.height : grid.width;
  lines.lineStep = columns ? 1 : static_cast<size_t>(grid.width);
  lines.posStep = columns ? static_cast<size_t>(grid.width) : 1;
  const size_t stride = static_cast<size_t>(lines.length) + 2;

  const size_t byWork = std::max<size_t>(1, grid.samples.size() / kSamplesPerThread);
  const unsigned threadCount = threads == 0 ? LoopThreads(byWork, 0) : LoopThreads(lines.count, threads);
  const size_t byMemory = std::max<size_t>(1, kCopyBytes / (4 * stride * sizeof(int32_t)));
  const int32_t bandCount =
      static_cast<int32_t>(std::min<size_t>({threadCount, static_cast<size_t>(lines.count), byMemory}));

  // Every copy is made before the first sample changes: memory running out leaves the grid as it was.
  std::vector<int32_t> copies(static_cast<size_t>(bandCount) * 4 * stride);
  std::vector<Band> bands(static_cast<size_t>(bandCount));
  for (int32_t b = 0; b < bandCount; ++b) {
    Band& band = bands[static_cast<size_t>(b)];
    band.first = static_cast<int32_t>(static_cast<int64_t>(lines.count) * b / bandCount);
    band.end = static_cast<int32_t>(static_cast<int64_t>(lines.count) * (b + 1) / bandCount);
    band.copies = copies.data() + static_cast<size_t>(b) * 4 * stride;
  }
  // The lines at the bands' borders, wrapped, while every band is still whole: the line before a
  // band's first goes where its first turn reads it.
  for (Band& band : bands) {
    lines.Copy(band.first == 0 ? lines.count - 1 : band.first - 1, band.Turning(2, stride));
    lines.Copy(band.end == lines.count ? 0 : band.end, band.After(stride));
  }

  std::atomic<int32_t> done{0};
  int32_t reported = 0;
  const auto report = [&] {
    const int32_t linesDone = done.load(std::memory_order_relaxed) / kProgressLines * kProgressLines;
    if (linesDone > reported) {
      reported = linesDone;
      onProgress(static_cast<double>(linesDone) / static_cast<double>(lines.count));
    }
  };
  const std::thread::id caller = std::this_thread::get_id();
  ParallelFor(
      bands.size(), threadCount,
      [&](size_t b) {
        const Band& band = bands[b];
        const bool reporting = onProgress && std::this_thread::get_id() == caller;
        lines.Copy(band.first, band.Turning(0, stride));
        for (int32_t i = band.first; i < band.end; ++i) {
          const int32_t k = i - band.first;
          const int32_t* after = band.After(stride);
          if (i + 1 < band.end) {
            lines.Copy(i + 1, band.Turning(k + 1, stride));
            after = band.Turning(k + 1, stride);
          }
          const int32_t* before = band.Turning(k + 2, stride);
          if (columns) {
            FilterLine<true>(w, lines, i, before, band.Turning(k, stride), after);
          } else {
            FilterLine<false>(w, lines, i, before, band.Turning(k, stride), after);
          }
          // Counted in steps, so that short lines do not all meet at the one counter.
          if ((k + 1) % kProgressLines == 0 || i + 1 == band.end) {
            done.fetch_add(k % kProgressLines + 1, std::memory_order_relaxed);
            if (reporting) report();
          }
        }
      },
      onProgress ? std::function<void()>(report) : nullptr);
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
