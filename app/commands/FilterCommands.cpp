#include "app/commands/FilterCommands.h"

#include <utility>

#include "app/EditorState.h"
#include "app/commands/GridMemory.h"
#include "grid/GridFilters.h"
#include "grid/HeightGrid.h"

// The filters build the new samples beside the old ones, which go only once all are made.
void SmoothCommand() {
  EditGridOrReport([](const HeightGrid& grid) { return KernelSamples(grid, SmoothKernel); });
}

void SharpenCommand() {
  EditGridOrReport([](const HeightGrid& grid) { return KernelSamples(grid, SharpenKernel); });
}

void RandomCommand() {
  EditGridOrReport([](const HeightGrid& grid) {
    HeightGrid filled(grid.width, grid.height);
    FillRandom(filled);
    return std::move(filled.samples);
  });
}
