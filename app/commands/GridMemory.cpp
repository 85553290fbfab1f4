#include "app/commands/GridMemory.h"

#include <new>

#include "app/EditorState.h"
#include "app/ShowError.h"
#include "grid/HeightGrid.h"

void ShowOutOfMemory(int64_t width, int64_t height) {
  ShowError(kGridOutOfMemoryMessage, static_cast<int>(width), static_cast<int>(height));
}

std::unique_ptr<HeightGrid> MakeGridOrReport(int64_t width, int64_t height) {
  ReleaseTerrainArrays();
  try {
    return HeightGrid::Create(width, height);
  } catch (const std::bad_alloc&) {
    ShowOutOfMemory(width, height);
    return nullptr;
  }
}

bool EditGridOrReport(const std::function<void(HeightGrid&)>& edit) {
  HeightGrid& grid = *Editor().grid;
  // The arrays show the grid as it was; the edit makes them stale anyway, and their memory may be
  // what the edit needs.
  ReleaseTerrainArrays();
  try {
    edit(grid);
  } catch (const std::bad_alloc&) {
    ShowOutOfMemory(grid.width, grid.height);
    return false;
  }
  NoteGridChanged();
  return true;
}
