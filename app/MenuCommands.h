#pragma once
// HandleCommand: carries out a menu command (or routes it to its subsystem), then asks for a repaint.

#include <cstdint>

#include "mesh/PolygonList.h"
#include "platform/WindowSystem.h"

// `exportList` is the list that the main window procedure holds for this one message; only Export
// fills it, and the procedure releases it afterwards.
void HandleCommand(WindowHandle window, uint16_t command, PolygonList& exportList);

int32_t NewGridDialogProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t lParam);
int32_t AboutBoxProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t lParam);
