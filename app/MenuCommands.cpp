#include "app/MenuCommands.h"

void HandleCommand(WindowHandle, uint16_t, PolygonList&) {}
int32_t NewGridDialogProc(WindowHandle, uint32_t, uint32_t, int32_t) { return 0; }
int32_t AboutBoxProc(WindowHandle, uint32_t, uint32_t, int32_t) { return 0; }
