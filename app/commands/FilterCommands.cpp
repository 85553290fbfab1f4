#include "app/commands/FilterCommands.h"

#include "app/EditorState.h"
#include "grid/GridFilters.h"

void SmoothCommand() {
  ApplyKernel(*Editor().grid, SmoothKernel);
}

void SharpenCommand() {
  ApplyKernel(*Editor().grid, SharpenKernel);
}

void RandomCommand() {
  FillRandom(*Editor().grid);
}
