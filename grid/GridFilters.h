#pragma once
// The whole-grid tools: a 3 x 3 weighted filter and the random fill.

#include <cstdint>
#include <ctime>
#include <functional>
#include <vector>

struct HeightGrid;

// Nine weights row by row: weight (dr + 1) * 3 + (dc + 1) is for the neighbour at column offset dc
// and row offset dr (-1 is the lower index); number 4 is the sample itself.
struct Kernel3x3 {
  float weights[9];
};

extern const Kernel3x3 SmoothKernel;   // 0.5 on the four direct neighbours, 4 in the centre
extern const Kernel3x3 SharpenKernel;  // 1 in the centre, 0 elsewhere

// Replaces every sample by the weighted sum of its wrapped 3 x 3 neighbourhood over the weights' sum,
// summed in the fixed order and precision that the saved heights depend on. All results come from
// the samples as they were before. onRows, when given, hears how many rows are done every few
// rows, for a progress display (always on the calling thread).
void ApplyKernel(HeightGrid& grid, const Kernel3x3& kernel,
                 const std::function<void(int32_t rowsDone)>& onRows = nullptr);

// The samples ApplyKernel gives, the grid left as it is. Steps of rows are worked out on `threads`
// threads (0: one for each core; small grids take one): each sample depends on the old grid alone,
// so the result is the same for every count.
std::vector<int32_t> KernelSamples(const HeightGrid& grid, const Kernel3x3& kernel, unsigned threads = 0,
                                   const std::function<void(int32_t rowsDone)>& onRows = nullptr);

// Seeds the generator with the calendar time in whole seconds and fills the grid row by row with
// values 0..127 (the generator's 0..32767 divided by 256).
void FillRandom(HeightGrid& grid);
// The same with a given seed: equal seeds give equal heights.
void FillRandomWithSeed(HeightGrid& grid, uint32_t seed);
