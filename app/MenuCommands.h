#pragma once
// HandleCommand: carries out a menu command (or routes it to its subsystem), then asks for a repaint.

#include <cstdint>

#include "platform/WindowSystem.h"

void HandleCommand(WindowHandle window, uint16_t command);

int32_t NewGridDialogProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t lParam);
int32_t AboutBoxProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t lParam);
