#pragma once
// The Qt 6 window system. This header includes no Qt header, so the entry point stays Qt-free.

#include <memory>

#include "platform/WindowSystem.h"

// Creates the application object and the backend; argc and argv are Qt's own (the editor reads none).
std::unique_ptr<WindowSystem> CreateQtWindowSystem(int& argc, char** argv);

// Whether Qt has its Wayland platform plugin (Debian's qt6-wayland), in its own plugin folder or one
// that QT_PLUGIN_PATH names. Qt aborts at start when the platform it is to start has no plugin.
bool QtWaylandPluginInstalled();

// Whether the Wayland compositor that WAYLAND_DISPLAY names (a socket in XDG_RUNTIME_DIR, or a
// path) takes a connection. Qt's Wayland plugin aborts at start when it does not.
bool WaylandDisplayAnswers();

// Starts Qt on this platform plugin ("xcb", "wayland"), as QT_QPA_PLATFORM would ask; before
// CreateQtWindowSystem.
void UseQtPlatform(const char* name);

// Whether the X display that DISPLAY names answers. Qt aborts at start when it does not, so the entry
// point asks first.
bool X11DisplayAnswers();
