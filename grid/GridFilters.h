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
// the samples as they were before, though the grid is rewritten in place: bands of rows (of columns,
// in a grid of very long rows) go on `threads` threads (0: as many as the grid's size is worth,
// one for small grids; at most one a line), each keeping copies of the few old lines it still needs.
// The result is the same for every count. Memory for the copies (a few lines a band, never more
// than some tens of MiB) is taken before any sample changes: std::bad_alloc leaves the grid whole.
// onProgress, when given, hears the share of the lines done each time another 64 are, always on
// the calling thread; what it throws reaches the caller with the grid part filtered.
void ApplyKernel(HeightGrid& grid, const Kernel3x3& kernel, unsigned threads = 0,
                 const std::function<void(double linesDone)>& onProgress = nullptr);

// Seeds the generator with the calendar time in whole seconds and fills the grid row by row with
// values 0..127 (the generator's 0..32767 divided by 256).
void FillRandom(HeightGrid& grid);
// The same with a given seed: equal seeds give equal heights.
void FillRandomWithSeed(HeightGrid& grid, uint32_t seed);
