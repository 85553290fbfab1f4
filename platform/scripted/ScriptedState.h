#pragma once
// The scripted backend's records, shared by its two source files.

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/scripted/ScriptedWindowSystem.h"

// A window or a dialog. WindowHandle values point at these.
struct WindowRecord {
  bool alive = true;
  bool isDialog = false;
  bool visible = false;
  bool invalidated = false;
  int32_t invalidateCount = 0;
  std::string title;
  WindowProc procedure = nullptr;  // main window: the class's procedure
  DialogProc dialogProcedure = nullptr;
  const DialogTemplate* dialogTemplate = nullptr;
  WindowHandle owner = nullptr;
  std::map<int32_t, std::string> items;  // dialog fields' texts
  ScreenRect outer;
  int32_t clientWidth = 0;
  int32_t clientHeight = 0;
  const MenuTemplate* menu = nullptr;
  bool hasPixelFormat = false;
};

struct MenuRecord {
  const MenuTemplate* menu = nullptr;
};

// A window's drawing surface: the memory OSMesa draws into, sized to the client area.
struct DeviceRecord {
  WindowHandle window = nullptr;
  std::vector<uint8_t> pixels;  // RGBA
  int32_t width = 0;
  int32_t height = 0;
};

// A GL context: an OSMesa context (kept as void* so this header needs no GL header). Its
// destructor, in ScriptedGlSurface.cpp, destroys the OSMesa context.
struct GlContextRecord {
  void* osmesaContext = nullptr;
  bool deleted = false;
  ~GlContextRecord();
};

struct ScriptedWindowSystem::State {
  uint32_t lastError = 0;
  std::map<Operation, uint32_t> failing;
  std::map<std::string, WindowClass> classes;
  std::vector<std::unique_ptr<WindowRecord>> windows;  // every window ever made, in creation order
  std::vector<std::unique_ptr<MenuRecord>> menus;
  std::map<WindowHandle, std::unique_ptr<DeviceRecord>> devices;  // one per window, made on first use
  std::vector<std::unique_ptr<GlContextRecord>> contexts;
  std::map<std::pair<WindowHandle, uint32_t>, uint32_t> timers;  // (window, id) -> period
  WindowHandle mainWindow = nullptr;
};
