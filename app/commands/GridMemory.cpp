#include "app/commands/GridMemory.h"

#include <new>
#include <utility>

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

bool EditGridOrReport(const std::function<std::vector<int32_t>(const HeightGrid&)>& make) {
  HeightGrid& grid = *Editor().grid;
  // The arrays show the grid as it was; the edit makes them stale anyway, and their memory may be
  // what the edit needs.
  ReleaseTerrainArrays();
  std::vector<int32_t> samples;
  try {
    Platform().RunLongWork([&] { samples = make(grid); });
  } catch (const std::bad_alloc&) {
    ShowOutOfMemory(grid.width, grid.height);
    return false;
  }
  grid.samples = std::move(samples);
  NoteGridChanged();
  return true;
}
