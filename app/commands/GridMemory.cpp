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
  EditorState& state = Editor();
  HeightGrid& grid = *state.grid;
  // The view's blocks stay: they are what the window shows until the edit is done, and then their
  // storage takes the new heights.
  state.heldFocusHeight = grid.Sample(state.focusColumn, state.focusRow);
  state.samplesInWork = true;
  try {
    if (!Platform().RunLongWork([&](std::stop_token) { edit(grid); })) {
      state.samplesInWork = false;  // the window closed meanwhile: the program is ending
      return false;
    }
  } catch (const std::bad_alloc&) {
    state.samplesInWork = false;
    ShowOutOfMemory(grid.width, grid.height);
    return false;
  } catch (...) {
    state.samplesInWork = false;
    NoteGridChanged();  // whatever it changed before it stopped is shown
    throw;
  }
  state.samplesInWork = false;
  NoteGridChanged();
  return true;
}
