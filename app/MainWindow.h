#pragma once
// MainWindowProc: the main window's procedure; dispatches every message to its handler.

#include <cstdint>

#include "platform/WindowSystem.h"
#include "view/SceneView.h"

constexpr const char kMainWindowClass[] = "ScarpWork";

// Every message but WM_CREATE goes on to the default procedure afterwards, whose result is returned.
int32_t MainWindowProc(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam);
// What the main window's paint draws: the editor's grid, focus, camera and view mode.
ViewScene MainWindowScene();
