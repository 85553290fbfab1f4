#include "platform/qt/QtWindowSystem.h"

#include <algorithm>

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QEventLoop>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPointer>
#include <QPushButton>
#include <QSurfaceFormat>
#include <QTimer>
#include <QWindow>

#include "platform/qt/QtDialog.h"
#include "platform/qt/QtMainWindow.h"

// Drops the input of windows that an open box or file dialog blocks. A Win32-style owner is
// disabled alone; Qt's own window modality would block every window that shares an ancestor with
// the box (the main window and all its dialogs for a box owned by one dialog), so it is not used.
class QtInputBlocker final : public QObject {
 public:
  explicit QtInputBlocker(QtWindowSystem& system) : system_(system) {}
  int32_t blockedWindows = 0;

  bool eventFilter(QObject* object, QEvent* event) override {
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

namespace {

ScreenRect ToScreenRect(const QRect& rect) {
  return ScreenRect{rect.left(), rect.top(), rect.left() + rect.width(), rect.top() + rect.height()};
}

// The surface format for a request. The pipeline is the fixed-function one, so a compatibility
// context: version 2.1 asks for no profile at all, which every desktop GL gives as compatibility.
QSurfaceFormat SurfaceFormatFor(const PixelFormatRequest& request) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setRedBufferSize(request.redBits);
  format.setGreenBufferSize(request.greenBits);
  format.setBlueBufferSize(request.blueBits);
  format.setAlphaBufferSize(0);
  format.setDepthBufferSize(request.depthBits);
  format.setStencilBufferSize(0);
  format.setSwapBehavior(request.doubleBuffer ? QSurfaceFormat::DoubleBuffer : QSurfaceFormat::SingleBuffer);
  return format;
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
  application_ = std::make_unique<QApplication>(argc, argv);
  // The program ends on the quit request only, never because its last window was hidden.
  QApplication::setQuitOnLastWindowClosed(false);
  inputBlocker_ = std::make_unique<QtInputBlocker>(*this);
  application_->installEventFilter(inputBlocker_.get());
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
  for (auto& menu : menus_) delete menu->bar.data();
  inputBlocker_.reset();
  application_.reset();
}

// ---------------- for the backend's widgets ----------------

int32_t QtWindowSystem::Deliver(WindowRecord* window, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (!window || !window->alive || !window->procedure) return 0;
  return window->procedure(window, message, wParam, lParam);
}

void QtWindowSystem::PaintIfPending(WindowRecord* window) {
  if (!window || !window->alive || !window->repaintPending || !window->surface) return;
  if (!window->surface->isExposed()) return;  // painted when it is shown again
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
    if (window->surface && static_cast<const QObject*>(window->surface.data()) == object) return window.get();
  }
  return nullptr;
}

void QtWindowSystem::PointerMoved(QPoint global) {
  if (pointerWarps_) return;
  if (virtualActive_) virtualPointer_ += global - lastRealPointer_;
  lastRealPointer_ = global;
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
  if (!device || !device->window || !device->window->alive || !device->window->surface) {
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
  auto* surface = new QtGlSurface(*this, *record);
  record->surface = surface;
  if (windowClass.crossHairCursor) surface->setCursor(Qt::CrossCursor);
  QWidget* container = QWidget::createWindowContainer(surface, window);
  // Keys go to the surface: the container hands its focus on to the embedded window.
  container->setFocusPolicy(Qt::StrongFocus);
  window->setCentralWidget(container);
  record->surfaceWidget = container;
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
  // Without a window manager nothing activates a new window; with one this asks for the same.
  widget->activateWindow();
  if (first && window->kind == WindowRecord::Kind::Main && window->surfaceWidget) {
    window->surfaceWidget->setFocus();
  }
}

void QtWindowSystem::UpdateWindow(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window || window->kind != WindowRecord::Kind::Main || !window->repaintPending) return;
  if (!window->widget->isVisible() || !window->surface) return;
  if (!window->surface->isExposed()) {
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
    if (window->surface) window->surface->requestUpdate();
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
  const bool wasActive = window->widget->isActiveWindow();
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

// ---------------- boxes and requests ----------------

void QtWindowSystem::Activate(WindowRecord* window) {
  if (!window || !window->alive || !window->widget) return;
  // Asked of the window system directly: QWidget::activateWindow asks nothing when Qt still takes
  // the window for the active one, which it may while the last activation is on its way. The main
  // window's keyboard is its GL surface's.
  QWindow* handle = window->surface ? window->surface.data() : window->widget->windowHandle();
  if (handle) handle->requestActivate();
}

void QtWindowSystem::ReturnActivation(QWidget* window) {
  if (WindowRecord* record = RecordForObject(window)) {
    Activate(record);
  } else {
    window->activateWindow();
  }
}

void QtWindowSystem::ActivateBlocker(WindowRecord* window) {
  if (window->blockers.empty()) return;
  QPointer<QWidget> box = window->blockers.back();
  // Later, not inside the focus change being reported.
  QTimer::singleShot(0, box, [box] {
    if (box && box->isVisible() && box->windowHandle()) box->windowHandle()->requestActivate();
  });
}

void QtWindowSystem::Block(WindowRecord* owner, QWidget* box) {
  if (!owner) return;
  owner->blockers.push_back(box);
  if (owner->blockCount++ == 0) ++inputBlocker_->blockedWindows;
}

void QtWindowSystem::Unblock(WindowRecord* owner) {
  if (!owner || owner->blockCount == 0) return;
  owner->blockers.pop_back();
  if (--owner->blockCount == 0) {
    --inputBlocker_->blockedWindows;
    // The owner takes the activation back, as it does when its box goes away.
    Activate(owner);
  }
}

int32_t QtWindowSystem::MessageBox(WindowHandle ownerHandle, const std::string& text,
                                   const std::string& title, MessageBoxButtons buttons) {
  WindowRecord* owner = ownerHandle && ownerHandle->alive && ownerHandle->widget ? ownerHandle : nullptr;
  QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  // With an owner the box is its child window (placed over it, kept above it by a window manager);
  // it is never Qt-modal: the owner alone is blocked, by Block().
  QPointer<QMessageBox> box = new QMessageBox(owner ? owner->widget.data() : nullptr);
  box->setWindowModality(Qt::NonModal);
  box->setWindowTitle(QString::fromUtf8(title));
  box->setTextFormat(Qt::PlainText);
  box->setText(QString::fromUtf8(text));
  box->setIcon(QMessageBox::NoIcon);
  QAbstractButton* ok = nullptr;
  QAbstractButton* yes = nullptr;
  QAbstractButton* no = nullptr;
  if (buttons == MessageBoxButtons::YesNo) {
    yes = box->addButton(QMessageBox::Yes);
    no = box->addButton(QMessageBox::No);
    box->setDefaultButton(static_cast<QPushButton*>(yes));
    box->setEscapeButton(no);  // the close box (and Escape) answer No
  } else {
    ok = box->addButton(QMessageBox::Ok);
    box->setDefaultButton(static_cast<QPushButton*>(ok));
    box->setEscapeButton(ok);  // the close box (and Escape) answer OK
  }

  QEventLoop loop;
  QObject::connect(box, &QDialog::finished, &loop, &QEventLoop::quit);
  QObject::connect(box, &QObject::destroyed, &loop, &QEventLoop::quit);  // its owner went away
  Block(owner, box);
  box->show();
  box->raise();
  box->activateWindow();
  RunNestedLoop(loop);

  QAbstractButton* clicked = box ? box->clickedButton() : nullptr;
  int32_t answer = buttons == MessageBoxButtons::YesNo ? IDNO : IDOK;
  if (clicked && clicked == yes) answer = IDYES;
  delete box.data();
  Unblock(owner);
  if (!owner && previouslyActive) ReturnActivation(previouslyActive);
  return answer;
}

std::optional<std::string> QtWindowSystem::RunFileDialog(const FileRequest& request, bool save) {
  WindowRecord* owner =
      request.owner && request.owner->alive && request.owner->widget ? request.owner : nullptr;
  QPointer<QWidget> previouslyActive = QApplication::activeWindow();
  QPointer<QtFileDialog> dialog = new QtFileDialog(request, save, owner ? owner->widget.data() : nullptr);
  dialog->setWindowModality(Qt::NonModal);  // the owner alone is blocked, as for boxes

  QEventLoop loop;
  QObject::connect(dialog, &QDialog::finished, &loop, &QEventLoop::quit);
  QObject::connect(dialog, &QObject::destroyed, &loop, &QEventLoop::quit);
  Block(owner, dialog);
  dialog->show();
  dialog->raise();
  dialog->activateWindow();
  RunNestedLoop(loop);

  std::optional<std::string> chosen;
  if (dialog && dialog->result() == QDialog::Accepted) {
    std::string path = dialog->ChosenPath();
    if (!path.empty()) chosen = std::move(path);
  }
  delete dialog.data();
  Unblock(owner);
  if (!owner && previouslyActive) ReturnActivation(previouslyActive);
  return chosen;
}

std::optional<std::string> QtWindowSystem::RequestOpenFile(const FileRequest& request) {
  return RunFileDialog(request, false);
}

std::optional<std::string> QtWindowSystem::RequestSaveFile(const FileRequest& request) {
  return RunFileDialog(request, true);
}

// ---------------- modeless dialogs ----------------

WindowHandle QtWindowSystem::CreateDialog(const DialogTemplate& dialogTemplate, WindowHandle ownerHandle,
                                          DialogProc procedure) {
  WindowRecord* owner = nullptr;
  if (ownerHandle) {
    owner = Live(ownerHandle);
    if (!owner) return nullptr;
  }
  if (dialogTemplate.width <= 0 || dialogTemplate.height <= 0) {
    lastError_ = kQtErrorBadDialogTemplate;
    return nullptr;
  }
  auto owned = std::make_unique<WindowRecord>();
  WindowRecord* record = owned.get();
  windows_.push_back(std::move(owned));
  record->kind = WindowRecord::Kind::Dialog;
  record->procedure = procedure;
  record->owner = owner;

  auto* dialog = new QtDialog(*this, *record, dialogTemplate, owner ? owner->widget.data() : nullptr);
  record->widget = dialog;
  // At the owner's client area's top-left corner: below the main window's menu bar, on its surface.
  QPoint corner(0, 0);
  if (owner) {
    const QWidget* client = owner->surfaceWidget ? owner->surfaceWidget.data() : owner->widget.data();
    corner = client->mapToGlobal(QPoint(0, 0));
  }
  dialog->move(corner);  // a window's move places its frame
  Deliver(record, WM_INITDIALOG, 0, 0);
  return record;
}

void QtWindowSystem::SetDialogItemText(WindowHandle dialog, int32_t item, const std::string& text) {
  WindowRecord* window = Live(dialog);
  if (!window) return;
  const auto found = window->items.find(item);
  QWidget* control = found == window->items.end() ? nullptr : found->second.data();
  const QString value = QString::fromUtf8(text);
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    edit->setText(value);
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    label->setText(value);
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    button->setText(value);
  } else {
    lastError_ = kQtErrorNoDialogItem;
  }
}

std::string QtWindowSystem::GetDialogItemText(WindowHandle dialog, int32_t item, size_t maxChars) {
  WindowRecord* window = Live(dialog);
  if (!window) return std::string();
  const auto found = window->items.find(item);
  QWidget* control = found == window->items.end() ? nullptr : found->second.data();
  QString value;
  if (auto* edit = qobject_cast<QLineEdit*>(control)) {
    value = edit->text();
  } else if (auto* label = qobject_cast<QLabel*>(control)) {
    value = label->text();
  } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
    value = button->text();
  } else {
    lastError_ = kQtErrorNoDialogItem;
    return std::string();
  }
  std::string text = value.toStdString();
  if (text.size() > maxChars) {
    size_t cut = maxChars;
    // Not through the middle of a UTF-8 sequence.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// ---------------- timers and the mouse ----------------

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
  const QPoint point = PointerIsVirtual() ? virtualPointer_ : QCursor::pos();
  return ScreenPoint{point.x(), point.y()};
}

void QtWindowSystem::SetCursorPos(ScreenPoint point) {
  if (pointerWarps_) {
    QCursor::setPos(QPoint(point.x, point.y));
    return;
  }
  if (virtualActive_) virtualPointer_ = QPoint(point.x, point.y);
}

void QtWindowSystem::SetCapture(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window) return;
  if (capture_ && capture_ != window) ReleaseCapture();
  if (window->surface) {
    window->surface->setMouseGrabEnabled(true);
  } else {
    window->widget->grabMouse();
  }
  capture_ = window;
  UpdatePointerMode();
}

void QtWindowSystem::ReleaseCapture() {
  WindowRecord* window = capture_;
  capture_ = nullptr;
  if (window && window->surface) window->surface->setMouseGrabEnabled(false);
  if (window && !window->surface && window->widget) window->widget->releaseMouse();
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

// ---------------- painting and the GL surface ----------------

DeviceHandle QtWindowSystem::BeginPaint(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window || window->kind != WindowRecord::Kind::Main) return nullptr;
  window->repaintPending = false;
  window->painting = true;
  return &window->device;
}

void QtWindowSystem::EndPaint(WindowHandle handle) {
  if (handle) handle->painting = false;
}

DeviceHandle QtWindowSystem::GetDevice(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window) return nullptr;
  if (window->kind != WindowRecord::Kind::Main || !window->surface) {
    lastError_ = kQtErrorBadWindow;
    return nullptr;
  }
  return &window->device;
}

void QtWindowSystem::ReleaseDevice(WindowHandle, DeviceHandle) {}

int32_t QtWindowSystem::ChoosePixelFormat(DeviceHandle handle, const PixelFormatRequest& request) {
  if (!LiveDevice(handle)) return 0;
  if (request.redBits < 0 || request.greenBits < 0 || request.blueBits < 0 || request.depthBits < 0) {
    lastError_ = kQtErrorBadPixelFormat;
    return 0;
  }
  // There is one format to offer: the request itself. The window system matches it when the surface
  // is made (SetPixelFormat) and gives the closest it has.
  return 1;
}

bool QtWindowSystem::SetPixelFormat(DeviceHandle handle, int32_t format, const PixelFormatRequest& request) {
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return false;
  if (format != 1) {
    lastError_ = kQtErrorBadPixelFormat;
    return false;
  }
  if (device->pixelFormatSet) {
    lastError_ = kQtErrorPixelFormatSet;
    return false;
  }
  QtGlSurface* surface = device->window->surface;
  surface->setFormat(SurfaceFormatFor(request));
  // The native window is made now, with a visual for the format, so that the context can be made
  // for it while the window is being created.
  // At its client size from the start: the main window's layout places the surface below the bar.
  if (QLayout* layout = device->window->widget->layout()) layout->activate();
  if (device->window->surfaceWidget) surface->resize(device->window->surfaceWidget->size());
  surface->create();
  if (!surface->handle()) {
    lastError_ = kQtErrorSurfaceCreation;
    return false;
  }
  device->pixelFormatSet = true;
  return true;
}

GlContextHandle QtWindowSystem::CreateGlContext(DeviceHandle handle) {
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return nullptr;
  if (!device->pixelFormatSet) {
    lastError_ = kQtErrorBadPixelFormat;
    return nullptr;
  }
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(device->window->surface->format());
  if (!context->create()) {
    lastError_ = kQtErrorGlContext;
    return nullptr;
  }
  // The drawing is fixed-function OpenGL: a core-profile or ES context cannot run it.
  const QSurfaceFormat given = context->format();
  if (context->isOpenGLES() || given.profile() == QSurfaceFormat::CoreProfile) {
    lastError_ = kQtErrorGlContext;
    return nullptr;
  }
  auto record = std::make_unique<GlContextRecord>();
  record->context = std::move(context);
  record->device = device;
  contexts_.push_back(std::move(record));
  return contexts_.back().get();
}

bool QtWindowSystem::MakeGlContextCurrent(DeviceHandle handle, GlContextHandle context) {
  if (!context || !context->context) {
    lastError_ = kQtErrorBadContext;
    return false;
  }
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return false;
  QtGlSurface* surface = device->window->surface;
  if (!context->context->makeCurrent(surface)) {
    lastError_ = kQtErrorMakeCurrent;
    return false;
  }
  device->current = context;
  if (!context->viewportSet) {
    // A context first made current takes the size of the window it draws into as its viewport, and
    // the first frame relies on that. Qt has made it current once already, on a small window of its
    // own while it created it (to learn its format), so the viewport is that window's: set it to
    // this window's, as its first making current would have.
    context->viewportSet = true;
    const QSize size = surface->PixelSize();
    context->context->functions()->glViewport(0, 0, size.width(), size.height());
  }
  return true;
}

bool QtWindowSystem::SwapFrameBuffers(DeviceHandle handle) {
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return false;
  GlContextRecord* context = device->current;
  if (!context || !context->context || QOpenGLContext::currentContext() != context->context.get()) {
    lastError_ = kQtErrorMakeCurrent;  // nothing was drawn into this device
    return false;
  }
  QtGlSurface* surface = device->window->surface;
  // swapBuffers reports nothing; a hidden window has nothing to show.
  if (surface->isExposed()) context->context->swapBuffers(surface);
  // What it can tell afterwards is a context lost (reset) meanwhile.
  if (!context->context->isValid()) {
    lastError_ = kQtErrorContextLost;
    return false;
  }
  return true;
}

void QtWindowSystem::DeleteGlContext(GlContextHandle context) {
  if (!context || !context->context) {
    lastError_ = kQtErrorBadContext;
    return;
  }
  if (QOpenGLContext::currentContext() == context->context.get()) context->context->doneCurrent();
  for (auto& window : windows_) {
    if (window->device.current == context) window->device.current = nullptr;
  }
  context->context.reset();
}
