#include "app/commands/FilterCommands.h"

#include "app/commands/GridMemory.h"
#include "grid/GridFilters.h"
#include "grid/HeightGrid.h"

// In place: the filters keep only a few lines of the old samples beside the grid.
void SmoothCommand() {
  EditGridOrReport([](HeightGrid& grid) { ApplyKernel(grid, SmoothKernel); });
}

void SharpenCommand() {
  EditGridOrReport([](HeightGrid& grid) { ApplyKernel(grid, SharpenKernel); });
}

void RandomCommand() {
  EditGridOrReport([](HeightGrid& grid) { FillRandom(grid); });
}
