#pragma once
// QtInputBlocker: drops the input of the windows that an open box or file dialog blocks.

#include <QEvent>
#include <QObject>
#include <QWidget>

#include "platform/qt/QtWindowSystem.h"

// Drops the input of windows that an open box or file dialog blocks. A Win32-style owner is
// disabled alone; Qt's own window modality would block every window that shares an ancestor with
// the box (the main window and all its dialogs for a box owned by one dialog), so it is not used.
class QtInputBlocker final : public QObject {
 public:
  explicit QtInputBlocker(QtWindowSystem& system) : system_(system) {}
  int32_t blockedWindows = 0;

  bool eventFilter(QObject* object, QEvent* event) override {
    // A click anywhere is the user's choice of window: no box just shown keeps the keyboard from it.
    if (event->type() == QEvent::MouseButtonPress) system_.UserClicked();
    if (blockedWindows == 0) return false;
    const bool activation = (event->type() == QEvent::FocusIn && object->isWindowType()) ||
                            (event->type() == QEvent::WindowActivate && object->isWidgetType() &&
                             static_cast<QWidget*>(object)->isWindow());
    if (!activation && !IsInput(event->type())) return false;
    WindowRecord* record = system_.RecordForObject(object);
    if (!record || !system_.IsBlocked(record)) return false;
    if (activation) {
      // A blocked window that becomes active (clicked, or handed the keyboard late) hands the
      // activation to the box that blocks it.
      system_.ActivateBlocker(record);
      return false;
    }
    // Accepting the override keeps a menu access key (Alt+F) from being tried as a shortcut.
    if (event->type() == QEvent::ShortcutOverride) event->accept();
    return true;
  }

 private:
  static bool IsInput(QEvent::Type type) {
    switch (type) {
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonRelease:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseMove:
      case QEvent::Wheel:
      case QEvent::KeyPress:
      case QEvent::KeyRelease:
      case QEvent::ShortcutOverride:
      case QEvent::Shortcut:
      case QEvent::ContextMenu:
      case QEvent::TouchBegin:
      case QEvent::TouchUpdate:
      case QEvent::TouchEnd:
        return true;
      default:
        return false;
    }
  }

  QtWindowSystem& system_;
};
