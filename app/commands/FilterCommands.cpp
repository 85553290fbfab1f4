#include "app/commands/FilterCommands.h"

#include "app/EditorState.h"
#include "grid/GridFilters.h"

void SmoothCommand() {
  ApplyKernel(*Editor().grid, SmoothKernel);
  NoteGridChanged();
}

void SharpenCommand() {
  ApplyKernel(*Editor().grid, SharpenKernel);
  NoteGridChanged();
}

void RandomCommand() {
  FillRandom(*Editor().grid);
  NoteGridChanged();
}
