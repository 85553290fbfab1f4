#pragma once
// app/: the editor: its state, start-up, main window procedure, menu, dialogs and keyboard.
// EditorState: the one program-wide editing state, alive from start-up to the end of the program.

#include <cstdint>
#include <map>
#include <memory>

#include "grid/HeightGrid.h"
#include "import/IndexedBitmap.h"
#include "platform/WindowSystem.h"
#include "view/MouseCamera.h"
#include "view/RenderContext.h"
#include "view/TerrainArrays.h"
#include "view/ViewMode.h"

struct EditorState {
  // The grid being edited; always set once start-up has built it.
  std::unique_ptr<HeightGrid> grid;
  // The picture the Import command is loading, until its dialog takes it.
  std::unique_ptr<IndexedBitmap> pendingBitmap;
  // Each open import dialog owns the picture it was opened for, so a second Import never takes it away.
  std::map<WindowHandle, std::unique_ptr<IndexedBitmap>> importBitmaps;
  // The grid point the keyboard edits; kept inside the grid (SetCurrentGrid, the arrow keys' wrap).
  int32_t focusColumn = 0;
  int32_t focusRow = 0;
  ViewCamera camera{Vector3(0.0, 0.0, 256.0), 45.0f, 45.0f};
  ViewMode viewMode = ViewMode::Wireframe;
  MouseDrag drag;
  WindowHandle mainWindow = nullptr;  // set when its creation returns
  MenuHandle mainMenu = nullptr;
  RenderContext renderContext;
  WindowHandle aboutBox = nullptr;    // the last About box created
  WindowHandle gridDialog = nullptr;  // the last New-grid or import dialog created
  // Bumped by every change of the grid's samples or spacing and by every replacement of the grid
  // (NoteGridChanged, NoteSampleChanged): the view rebuilds its blocks of arrays when this differs
  // from what they were built for (only those around the samples, when single samples were edited).
  uint64_t gridRevision = 0;
  TerrainCache terrainCache;  // the view's, kept between paints
  // While long work rewrites the grid's samples (EditGridOrReport), paints read none of them: they
  // draw the view's blocks as they are and the marker at the focus's height from before.
  bool samplesInWork = false;
  double heldFocusHeight = 0.0;
};

// The program's state.
EditorState& Editor();
// Puts a fresh state with the start values in place (17 x 17 zero grid, scale 32); tests use it too.
void ResetEditorState();

// Makes grid the current one (the old one is released) and brings the focus back inside it by the
// arrow keys' wrap rule: a column or row at or beyond the size becomes 0, a negative one the last.
void SetCurrentGrid(std::unique_ptr<HeightGrid> grid);
// Every edit of the current grid's samples or spacing calls this once it is done.
void NoteGridChanged();
// The same for an edit of one sample alone: the view then rebuilds only the blocks around it.
void NoteSampleChanged(int32_t column, int32_t row);
// Lets go of the view's arrays (the next paint builds them again), before a command that needs
// memory in proportion to a grid.
void ReleaseTerrainArrays();
// The same wrap of the focus against the current grid.
void WrapFocus();
