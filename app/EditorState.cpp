#include "app/EditorState.h"

#include <new>
#include <vector>

namespace {
EditorState& Storage() {
  static EditorState state;
  return state;
}
}  // namespace

EditorState& Editor() {
  return Storage();
}

void ResetEditorState() {
  Storage() = EditorState{};
  auto grid = HeightGrid::Create(17, 17);
  grid->scale = 32.0f;
  Storage().grid = std::move(grid);
}

void NoteGridChanged() {
  ++Editor().gridRevision;
}

void NoteSampleChanged(int32_t column, int32_t row) {
  EditorState& state = Editor();
  // Samples edited while no paint comes (a hidden window, a held key) are not kept without end:
  // past this many the view builds everything again.
  constexpr size_t kMostKept = 4096;
  std::vector<SampleEdit>& edits = state.terrainCache.sampleEdits;
  if (edits.size() >= kMostKept) edits.clear();
  NoteGridChanged();
  try {
    edits.push_back({state.gridRevision, column, row});
  } catch (const std::bad_alloc&) {
    edits.clear();  // the revision alone makes every block stale
  }
}

void ReleaseTerrainArrays() {
  Editor().terrainCache.Release();
}

void WrapFocus() {
  EditorState& state = Editor();
  if (!state.grid) return;
  if (state.focusColumn < 0) {
    state.focusColumn = state.grid->width - 1;
  } else if (state.focusColumn >= state.grid->width) {
    state.focusColumn = 0;
  }
  if (state.focusRow < 0) {
    state.focusRow = state.grid->height - 1;
  } else if (state.focusRow >= state.grid->height) {
    state.focusRow = 0;
  }
}

void SetCurrentGrid(std::unique_ptr<HeightGrid> grid) {
  EditorState& state = Editor();
  state.grid.reset();  // the old grid goes before the new one takes its place
  state.grid = std::move(grid);
  NoteGridChanged();
  WrapFocus();
}
