#pragma once
// The New-grid dialog's fields and checks, shared by New and Import.

#include <cstdint>

#include "platform/WindowSystem.h"

struct GridDialogValues {
  int32_t widthCells = 0;
  int32_t heightCells = 0;
  int32_t scale = 0;
};

enum class GridDialogDecision {
  Invalid,   // a value below 1: the dialog has been closed and "Invalid width, height or scale" shown
  Declined,  // above 32 cells and the user did not answer Yes: the dialog stays open
  Accepted,  // make the grid
};

// Fills the fields with "32", "16", "16" (scale, width, height).
void InitGridDialog(WindowHandle dialog);
// Reads width, height and scale (atoi of at most 31 characters each) and applies the checks of OK.
GridDialogDecision ReadGridDialog(WindowHandle dialog, GridDialogValues& values);
