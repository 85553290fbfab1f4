#pragma once
// The Qt 6 window system. This header includes no Qt header, so the entry point stays Qt-free.

#include <memory>

#include "platform/WindowSystem.h"

// Creates the application object and the backend; argc and argv are Qt's own (the editor reads none).
std::unique_ptr<WindowSystem> CreateQtWindowSystem(int& argc, char** argv);

// Whether the X display that DISPLAY names answers. Qt aborts at start when it does not, so the entry
// point asks first.
bool X11DisplayAnswers();
