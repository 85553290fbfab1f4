#pragma once
// File > Import: an 8-bit BMP picture through the import dialog into a new grid.

#include <cstdint>

#include "platform/WindowSystem.h"

void ImportCommand();
int32_t ImportDialogProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t lParam);
