#include "app/commands/FilterCommands.h"

#include "app/EditorState.h"
#include "app/commands/GridMemory.h"
#include "grid/GridFilters.h"
#include "grid/HeightGrid.h"

// The filters build the new samples beside the old ones, which go only once all are made.
void SmoothCommand() {
  EditGridOrReport([](HeightGrid& grid) { ApplyKernel(grid, SmoothKernel); });
}

void SharpenCommand() {
  EditGridOrReport([](HeightGrid& grid) { ApplyKernel(grid, SharpenKernel); });
}

void RandomCommand() {
  EditGridOrReport([](HeightGrid& grid) { FillRandom(grid); });
}
