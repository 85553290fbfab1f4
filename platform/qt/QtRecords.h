#pragma once
// What the Qt backend's opaque handles point at: windows, menus, devices and GL contexts.
//
// Records are owned by QtWindowSystem and live until it is destroyed, so a handle the editor keeps
// after DestroyWindow (EditorState::aboutBox, say) still points at a record that says "dead" rather
// than at freed memory. The Qt objects they name are owned by Qt's parent tree and watched through
// QPointer.

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include <QPointer>

#include "platform/WindowSystem.h"

class QMenuBar;
class QOpenGLContext;
class QTimer;
class QWidget;
class QtView;
class QtMainWindow;

// What a main window is drawn through: its view, with the context last made current on it.
struct DeviceRecord {
  WindowRecord* window = nullptr;
  bool pixelFormatSet = false;  // a window gets one format for its whole life
  GlContextRecord* current = nullptr;
};

struct WindowRecord {
  enum class Kind { Main, Dialog };
  Kind kind = Kind::Main;
  // The class procedure of a main window, or the dialog procedure of a dialog (same shape).
  WindowProc procedure = nullptr;
  WindowRecord* owner = nullptr;  // a dialog's owner; null for the main window
  bool alive = true;              // false from DestroyWindow on; the record itself stays
  bool destroying = false;        // inside DestroyWindow: a second call for it is ignored
  // Owned boxes and file dialogs open on this window: it takes no input while above 0.
  int32_t blockCount = 0;
  std::vector<QPointer<QWidget>> blockers;  // those boxes and dialogs, the newest last
  // Main window: the X server destroyed it behind the program's back; it closes as by its close
  // box, once no box blocks it.
  bool destroyedOutside = false;

  QPointer<QWidget> widget;         // the QMainWindow or the QDialog
  QtView* view = nullptr;           // main window: the view filling its client area, while it lives
  QPointer<QWidget> surfaceWidget;  // main window: the view's widget (on X the container around it)
  bool repaintPending = false;      // main window: the client area is marked for repainting
  bool painting = false;            // between BeginPaint and EndPaint
  DeviceRecord device;              // main window only

  std::map<uint32_t, std::unique_ptr<QTimer>> timers;  // by timer identifier
  std::map<int32_t, QPointer<QWidget>> items;          // dialog controls by identifier (first wins)
  MenuRecord* menu = nullptr;
};

struct MenuRecord {
  QPointer<QMenuBar> bar;
  WindowRecord* window = nullptr;  // the window the bar was given to; its commands go there
};

struct GlContextRecord {
  std::unique_ptr<QOpenGLContext> context;  // null once deleted
  DeviceRecord* device = nullptr;           // the device it was made for
  bool viewportSet = false;                 // made current on its window at least once
};
