#include "platform/qt/QtWindowSystem.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QMenu>
#include <QMenuBar>
#include <QOpenGLContext>
#include <QPointer>
#include <QTimer>
#include <QWindow>

#include "platform/qt/QtAddressSpace.h"
#include "platform/qt/QtDialog.h"
#include "platform/qt/QtInputBlocker.h"
#include "platform/qt/QtMainWindow.h"
#include "platform/qt/QtX11.h"

// Windows, their records and messages, and the loops. The other services of this class are in
// QtBoxes.cpp (message boxes, file requests, modeless dialogs), QtTimersAndCursor.cpp and
// QtGlContext.cpp.

namespace {

ScreenRect ToScreenRect(const QRect& rect) {
  return ScreenRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// The items of the bar (its drop-downs, or a command of its own) or of a drop-down, with the
// commands' identifiers on the leaf actions.
template <typename Menu>
void AddMenuItems(Menu* menu, const std::vector<MenuItemTemplate>& items, MenuRecord* record,
                  QtWindowSystem& system) {
  for (const MenuItemTemplate& item : items) {
    if (!item.label) {
      menu->addSeparator();
    } else if (!item.submenu.empty()) {
      AddMenuItems(menu->addMenu(QString::fromUtf8(item.label)), item.submenu, record, system);
    } else {
      QAction* action = menu->addAction(QString::fromUtf8(item.label));
      const uint16_t command = item.command;
      // The command is queued: it runs once the menu has closed and its event handling is over, so
      // a command that opens a box or a file dialog does not run its loop inside the menu's.
      QObject::connect(action, &QAction::triggered, action, [record, command, &system] {
        QMetaObject::invokeMethod(
            qApp, [record, command, &system] { system.Deliver(record->window, WM_COMMAND, command, 0); },
            Qt::QueuedConnection);
      });
    }
  }
}

}  // namespace

QtWindowSystem::QtWindowSystem(int& argc, char** argv) {
  // A thread Qt cannot start leaves a part of it that never answers: under an address-space limit
  // too tight for one, the editor cannot go on.
  EndWhenNoThreadStarts();
  application_ = std::make_unique<QApplication>(argc, argv);
  // The program ends on the quit request only, never because its last window was hidden.
  QApplication::setQuitOnLastWindowClosed(false);
  inputBlocker_ = std::make_unique<QtInputBlocker>(*this);
  application_->installEventFilter(inputBlocker_.get());
  QObject::connect(application_.get(), &QGuiApplication::focusWindowChanged, application_.get(),
                   [this](QWindow* focus) { KeyboardMoved(focus); });
  // A main window whose X window another client destroys (xdotool windowclose) would leave the
  // program running with no window.
  X11WatchDestroyedWindows([this](WId id) { WindowDestroyedOutside(static_cast<uintptr_t>(id)); });
  // Scaled, a main window's size in device pixels may change while its size in Qt does not.
  X11WatchResizedWindows([this](WId id) {
    for (const auto& window : windows_) {
      if (!window->alive || window->kind != WindowRecord::Kind::Main || !window->widget || !window->view) continue;
      if (window->widget->internalWinId() != id) continue;
      // Once Qt has laid the window out for its new size.
      WindowRecord* record = window.get();
      QTimer::singleShot(0, record->surfaceWidget, [record] {
        if (record->view) record->view->SpaceChanged();
      });
    }
  });
  StartInputHold();
  // Wayland lets no client place the pointer: the drag's pointer is then tracked here.
  pointerWarps_ = !QGuiApplication::platformName().startsWith(QLatin1String("wayland"));
}

QtWindowSystem::~QtWindowSystem() {
  application_->removeEventFilter(inputBlocker_.get());
  if (cursorCount_ < 0) QGuiApplication::restoreOverrideCursor();
  // Contexts before their surfaces; the windows delete their children (dialogs, timers' targets).
  for (auto& context : contexts_) {
    if (context->context && QOpenGLContext::currentContext() == context->context.get()) {
      context->context->doneCurrent();
    }
    context->context.reset();
  }
  for (auto& window : windows_) window->timers.clear();
  for (auto& window : windows_) {
    if (window->kind == WindowRecord::Kind::Main) delete window->widget.data();
  }
  for (auto& window : windows_) delete window->widget.data();
  for (auto& dialog : idleFileDialogs_) delete dialog.data();  // those of no parent
  for (auto& menu : menus_) delete menu->bar.data();
  inputBlocker_.reset();
  keyboardRetake_.reset();
  replayRetry_.reset();
  stopWait_.reset();
  application_.reset();
}

// ---------------- for the backend's widgets ----------------

int32_t QtWindowSystem::Deliver(WindowRecord* window, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (!window || !window->alive || !window->procedure) return 0;
  if (HoldMessage(window, message, wParam, lParam)) return 0;
  return window->procedure(window, message, wParam, lParam);
}

void QtWindowSystem::PaintIfPending(WindowRecord* window) {
  if (!window || !window->alive || !window->repaintPending || !window->view) return;
  if (!window->view->OnScreen()) return;  // painted when it is shown again
  // The mark is taken off before the paint: a repaint requested during it is a new one.
  window->repaintPending = false;
  Deliver(window, WM_PAINT, 0, 0);
}

bool QtWindowSystem::IsBlocked(const WindowRecord* window) const {
  return window && window->blockCount > 0;
}

WindowRecord* QtWindowSystem::RecordForObject(const QObject* object) const {
  const QWidget* top = nullptr;
  if (object->isWidgetType()) top = static_cast<const QWidget*>(object)->window();
  for (const auto& window : windows_) {
    if (!window->alive) continue;
    if (top && window->widget == top) return window.get();
    if (window->view && window->view->OwnWindow() && window->view->OwnWindow() == object) return window.get();
  }
  return nullptr;
}

void QtWindowSystem::PointerMoved(QPoint global) {
  if (pointerWarps_) return;
  if (virtualActive_) virtualPointer_ += global - lastRealPointer_;
  lastRealPointer_ = global;
}

void QtWindowSystem::WindowDestroyedOutside(uintptr_t nativeId) {
  for (const auto& window : windows_) {
    if (!window->alive || window->destroying || window->kind != WindowRecord::Kind::Main) continue;
    if (!window->widget || static_cast<uintptr_t>(window->widget->internalWinId()) != nativeId) continue;
    window->destroyedOutside = true;
    CloseDestroyedWindow(window.get());
  }
}

void QtWindowSystem::CloseDestroyedWindow(WindowRecord* window) {
  if (!window->destroyedOutside || IsBlocked(window)) return;
  // From the event loop, as the close box's message comes (during long work it is held back as that
  // one is); not from inside the event filter or the box that ended.
  QTimer::singleShot(0, window->widget, [this, window] {
    if (window->alive && !IsBlocked(window)) CloseRequested(window);
  });
}

void QtWindowSystem::SurfaceExposed(WindowRecord*) {
  if (exposeWait_) exposeWait_->quit();
}

// ---------------- errors and windows ----------------

uint32_t QtWindowSystem::LastError() {
  return lastError_;
}

WindowRecord* QtWindowSystem::Live(WindowHandle window) {
  if (!window || !window->alive || !window->widget) {
    lastError_ = kQtErrorBadWindow;
    return nullptr;
  }
  return window;
}

DeviceRecord* QtWindowSystem::LiveDevice(DeviceHandle device) {
  if (!device || !device->window || !device->window->alive || !device->window->view) {
    lastError_ = kQtErrorBadWindow;
    return nullptr;
  }
  return device;
}

bool QtWindowSystem::RegisterWindowClass(const WindowClass& windowClass) {
  if (!windowClass.className || !*windowClass.className || !windowClass.procedure) {
    lastError_ = kQtErrorBadClass;
    return false;
  }
  if (classes_.count(windowClass.className)) {
    lastError_ = kQtErrorClassExists;
    return false;
  }
  classes_[windowClass.className] = windowClass;
  return true;
}

MenuHandle QtWindowSystem::LoadMenu(const MenuTemplate& menu) {
  if (menu.menus.empty()) {
    lastError_ = kQtErrorBadMenu;
    return nullptr;
  }
  auto record = std::make_unique<MenuRecord>();
  auto* bar = new QMenuBar;
  record->bar = bar;
  AddMenuItems(bar, menu.menus, record.get(), *this);
  menus_.push_back(std::move(record));
  return menus_.back().get();
}

WindowHandle QtWindowSystem::CreateMainWindow(const char* className, const char* title, ScreenRect outer,
                                              MenuHandle menu) {
  const auto found = className ? classes_.find(className) : classes_.end();
  if (found == classes_.end()) {
    lastError_ = kQtErrorBadClass;
    return nullptr;
  }
  if (menu && (menu->window || !menu->bar)) {
    lastError_ = kQtErrorBadMenu;
    return nullptr;
  }
  const WindowClass& windowClass = found->second;
  // X reports a window's class (WM_CLASS) as the application's name, which Qt takes when it makes
  // its first window: the main window's class name is that name.
  if (!windowClassNamed_) {
    QCoreApplication::setApplicationName(QString::fromUtf8(windowClass.className));
    windowClassNamed_ = true;
  }
  auto owned = std::make_unique<WindowRecord>();
  WindowRecord* record = owned.get();
  windows_.push_back(std::move(owned));
  record->kind = WindowRecord::Kind::Main;
  record->procedure = windowClass.procedure;
  record->device.window = record;

  auto* window = new QtMainWindow(*this, *record);
  record->widget = window;
  window->setWindowTitle(QString::fromUtf8(title ? title : ""));
  if (menu) {
    window->setMenuBar(menu->bar);  // the window owns the bar from here on
    menu->window = record;
    record->menu = menu;
  }
  // Wayland gets the view as a widget of the window (see QtMainWindow.h), X as a window of its own.
  QWidget* viewWidget = nullptr;
  if (QGuiApplication::platformName().startsWith(QLatin1String("wayland"))) {
    auto* view = new QtWidgetView(*this, *record, window);
    if (windowClass.crossHairCursor) view->setCursor(Qt::CrossCursor);
    viewWidget = view;
  } else {
    auto* surface = new QtGlSurface(*this, *record);
    if (windowClass.crossHairCursor) surface->setCursor(Qt::CrossCursor);
    viewWidget = QWidget::createWindowContainer(surface, window);
    // Keys go to the surface: the container hands its focus on to the embedded window.
    viewWidget->setFocusPolicy(Qt::StrongFocus);
  }
  viewWidget->installEventFilter(window);
  window->setCentralWidget(viewWidget);
  record->surfaceWidget = viewWidget;
  window->SetRequestedFrame(QRect(outer.left, outer.top, outer.right - outer.left, outer.bottom - outer.top));
  // A new window's client area is all unpainted.
  record->repaintPending = true;

  if (Deliver(record, WM_CREATE, 0, 0) == -1) {
    // Refused: the window is destroyed as any other (WM_DESTROY included) and creation fails.
    DestroyWindow(record);
    lastError_ = kQtErrorCreateRefused;
    return nullptr;
  }
  return record;
}

void QtWindowSystem::ShowWindow(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window) return;
  QWidget* widget = window->widget;
  const bool first = !widget->isVisible();
  widget->show();
  widget->raise();
  if (first && window->kind == WindowRecord::Kind::Main && window->surfaceWidget) {
    window->surfaceWidget->setFocus();
  }
  // Without a window manager nothing gives a new window the keyboard; with one this asks it to
  // activate the window. The main window's keyboard goes to its view.
  widget->activateWindow();
  Activate(window);
}

void QtWindowSystem::UpdateWindow(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window || window->kind != WindowRecord::Kind::Main || !window->repaintPending) return;
  if (!window->widget->isVisible() || !window->view) return;
  if (!window->view->OnScreen()) {
    // The window was just shown and the window system has not put it on screen yet: wait for that
    // (a second at most), without taking user input meanwhile; the expose itself paints.
    QEventLoop wait;
    QTimer::singleShot(1000, &wait, &QEventLoop::quit);
    exposeWait_ = &wait;
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    exposeWait_ = nullptr;
  }
  if (window->alive) PaintIfPending(window);
}

void QtWindowSystem::InvalidateWindow(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window) return;
  if (window->kind == WindowRecord::Kind::Main) {
    window->repaintPending = true;
    if (window->view) window->view->RequestPaint();
  } else {
    window->widget->update();
  }
}

void QtWindowSystem::StopTimers(WindowRecord* window) {
  for (auto& [id, timer] : window->timers) timer->stop();
}

void QtWindowSystem::DestroyWindow(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window || window->destroying) return;
  window->destroying = true;
  // Owned dialogs go first, then the window itself: hidden, told (WM_DESTROY, while its handle
  // still works, so the procedure can delete its context), then gone.
  for (auto& other : windows_) {
    if (other->owner == window && other->alive) DestroyWindow(other.get());
  }
  // An active window that goes away hands the activation to its owner (without a window manager
  // nothing else would, and keys would reach no window).
  // The keyboard may still be on its way to it (asked for, not yet reported).
  const bool wasActive = window->widget->isActiveWindow() ||
                         (keyboardTarget_ && keyboardTarget_ == window->widget->windowHandle());
  window->widget->hide();
  if (wasActive && window->owner && !IsBlocked(window->owner)) Activate(window->owner);
  StopTimers(window);
  if (capture_ == window) ReleaseCapture();
  Deliver(window, WM_DESTROY, 0, 0);
  window->alive = false;
  for (auto& context : contexts_) {
    if (context->context && context->device == &window->device &&
        QOpenGLContext::currentContext() == context->context.get()) {
      context->context->doneCurrent();
    }
  }
  // Later, not now: this may run inside an event handler of the window itself (a paint whose
  // context cannot be made current, a button of the dialog).
  window->widget->deleteLater();
}

int32_t QtWindowSystem::DefaultWindowProc(WindowHandle window, uint32_t message, uint32_t, int32_t) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

ScreenRect QtWindowSystem::GetWindowRect(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window) return ScreenRect{};
  return ToScreenRect(window->widget->frameGeometry());
}

// ---------------- the loop ----------------

int32_t QtWindowSystem::RunMessageLoop() {
  // A quit posted before the loop (a first paint whose frame could not be shown) ends it at once.
  if (quitPosted_) return quitCode_;
  QEventLoop loop;
  mainLoop_ = &loop;
  loop.exec();
  mainLoop_ = nullptr;
  return quitCode_;
}

void QtWindowSystem::PostQuit(int32_t exitCode) {
  quitPosted_ = true;
  quitCode_ = exitCode;
  // The request ends the loops running now: the boxes and file dialogs open at this moment close
  // unanswered (OK, No, cancelled), and the main loop ends when control comes back to it. A box
  // opened after the request (the message of an error that ends the editor) still waits for its
  // answer; QCoreApplication::exit would make every later loop return at once, so it is not used.
  for (QEventLoop* loop : nestedLoops_) loop->exit(exitCode);
  if (mainLoop_) mainLoop_->exit(exitCode);
}

int32_t QtWindowSystem::RunNestedLoop(QEventLoop& loop) {
  nestedLoops_.push_back(&loop);
  const int32_t result = loop.exec();
  nestedLoops_.erase(std::find(nestedLoops_.begin(), nestedLoops_.end(), &loop));
  return result;
}
