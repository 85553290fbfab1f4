#include "platform/qt/QtWindowSystem.h"

// Timers, the cursor and mouse capture.

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWindow>

#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtX11.h"

bool QtWindowSystem::SetTimer(WindowHandle handle, uint32_t id, uint32_t periodMs) {
  WindowRecord* window = Live(handle);
  if (!window) return false;
  std::unique_ptr<QTimer>& timer = window->timers[id];
  if (!timer) {
    timer = std::make_unique<QTimer>();
    // The drag asks for 1 ms; a coarse timer would give 5% slack or more.
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer.get(), &QTimer::timeout, timer.get(),
                     [this, window, id] { Deliver(window, WM_TIMER, id, 0); });
  }
  // 0 would tick whenever the loop is idle; 1 ms is the shortest period.
  timer->start(static_cast<int>(std::max<uint32_t>(periodMs, 1)));  // start() restarts a running one
  return true;
}

void QtWindowSystem::KillTimer(WindowHandle handle, uint32_t id) {
  WindowRecord* window = Live(handle);
  if (!window) return;
  const auto found = window->timers.find(id);
  if (found != window->timers.end()) found->second->stop();
}

bool QtWindowSystem::PointerIsVirtual() const {
  return !pointerWarps_ && virtualActive_;
}

void QtWindowSystem::UpdatePointerMode() {
  if (pointerWarps_) return;
  // The pointer is kept here while it is hidden or captured (a drag); the motion since the last
  // placement is added to the placed point. The compositor keeps sending motion to the window while
  // a button is held, also outside it; what it cannot give is motion past the screen's edge.
  const bool active = cursorCount_ < 0 || capture_ != nullptr;
  if (active && !virtualActive_) {
    lastRealPointer_ = QCursor::pos();
    virtualPointer_ = lastRealPointer_;
  }
  virtualActive_ = active;
}

ScreenPoint QtWindowSystem::GetCursorPos() {
  QPoint point;
  if (PointerIsVirtual()) {
    point = virtualPointer_;
  } else if (const std::optional<QPoint> x11 = X11PointerPosition()) {
    point = *x11;
    pointerRead_ = point;
  } else {
    point = QCursor::pos();
  }
  return ScreenPoint{point.x(), point.y()};
}

void QtWindowSystem::SetCursorPos(ScreenPoint point) {
  const QPoint target(point.x, point.y);
  if (!pointerWarps_) {
    if (virtualActive_) virtualPointer_ = target;
    return;
  }
  // A drag reads the pointer, then puts it back at its anchor. Placed outright, the pointer would
  // lose whatever motion reached the server between the two; moved by the offset from the point
  // read, that motion stays on top of the anchor and the next read counts it.
  const std::optional<QPoint> read = pointerRead_;
  pointerRead_.reset();
  if (read) {
    if (*read == target || X11MovePointerBy(target - *read)) return;
  }
  if (!X11PlacePointer(target)) QCursor::setPos(target);
}

void QtWindowSystem::SetCapture(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window) return;
  if (capture_ && capture_ != window) ReleaseCapture();
  if (window->view) {
    window->view->SetMouseGrab(true);
  } else {
    window->widget->grabMouse();
  }
  capture_ = window;
  UpdatePointerMode();
}

void QtWindowSystem::ReleaseCapture() {
  WindowRecord* window = capture_;
  capture_ = nullptr;
  if (window && window->view) window->view->SetMouseGrab(false);
  if (window && !window->view && window->widget) window->widget->releaseMouse();
  UpdatePointerMode();
}

int32_t QtWindowSystem::ShowCursor(bool show) {
  const bool wasHidden = cursorCount_ < 0;
  cursorCount_ += show ? 1 : -1;
  const bool hidden = cursorCount_ < 0;
  // The count is the program's, as the cursor is: hidden over all of its windows.
  if (hidden && !wasHidden) QGuiApplication::setOverrideCursor(Qt::BlankCursor);
  if (!hidden && wasHidden) QGuiApplication::restoreOverrideCursor();
  UpdatePointerMode();
  return cursorCount_;
}
