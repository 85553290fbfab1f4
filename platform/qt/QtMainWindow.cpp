#include "platform/qt/QtMainWindow.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <utility>

#include <QCloseEvent>
#include <QCursor>
#include <QExposeEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLayout>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QOpenGLFunctions>
#include <QPainter>
#include <QResizeEvent>

#include "platform/qt/QtKeys.h"
#include "platform/qt/QtX11.h"
#include "platform/qt/QtWindowSystem.h"

namespace {

// The mouse-key flags of a mouse message's wParam.
constexpr uint32_t kMouseLeft = 0x01;
constexpr uint32_t kMouseRight = 0x02;
constexpr uint32_t kMouseShift = 0x04;
constexpr uint32_t kMouseControl = 0x08;
constexpr uint32_t kMouseMiddle = 0x10;

// WM_KEYDOWN's lParam: a repeat count of 1, and bit 30 set for the repeats of a held key.
constexpr int32_t kPressedKey = 1;
constexpr int32_t kRepeatedKey = 1 | (1 << 30);

// WM_SIZE's wParam: an ordinary size, or the window being minimised.
constexpr uint32_t kSizeRestored = 0;
constexpr uint32_t kSizeMinimized = 1;

int32_t PackSize(QSize size) {
  const uint32_t width = static_cast<uint32_t>(std::clamp(size.width(), 0, 0xFFFF));
  const uint32_t height = static_cast<uint32_t>(std::clamp(size.height(), 0, 0xFFFF));
  return static_cast<int32_t>(width | (height << 16));
}

}  // namespace

QtMainWindow::QtMainWindow(QtWindowSystem& system, WindowRecord& record) : system_(system), record_(record) {}

void QtMainWindow::SetRequestedFrame(const QRect& frame) {
  requestedFrame_ = frame;
  // move() places a top-level window's frame; resize() sets the size inside the frame, which is
  // all of it until a window manager adds one.
  move(frame.topLeft());
  resize(frame.size());
}

void QtMainWindow::FitFrame() {
  if (frameFitted_ || !isVisible() || requestedFrame_.isEmpty()) return;
  const QRect outer = frameGeometry();
  const QRect inner = geometry();
  if (outer == inner) return;  // no frame (yet): nothing to take off
  frameFitted_ = true;
  const QSize frameExtra = outer.size() - inner.size();
  resize(requestedFrame_.size() - frameExtra);
  move(requestedFrame_.topLeft());
}

bool QtMainWindow::event(QEvent* event) {
  // A window manager reports its frame some time after the window is mapped, with a move or a
  // resize; take it off the client size once.
  const bool result = QMainWindow::event(event);
  // The window lost the keyboard to another one: a drag in it ends.
  if (event->type() == QEvent::WindowDeactivate && record_.view) {
    record_.view->ReleaseHeldButtons();
  }
  if (event->type() == QEvent::WindowActivate) system_.ViewWantsKeyboard(&record_, false);
  if (!frameFitted_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                        event->type() == QEvent::Show || event->type() == QEvent::WindowActivate)) {
    FitFrame();
  }
  return result;
}

void QtMainWindow::keyPressEvent(QKeyEvent* event) {
  if (!record_.view) return QMainWindow::keyPressEvent(event);
  record_.view->KeyPressed(event);
  system_.ViewWantsKeyboard(&record_, true);
}

void QtMainWindow::keyReleaseEvent(QKeyEvent* event) {
  if (!record_.view) return QMainWindow::keyReleaseEvent(event);
  record_.view->KeyReleased(event);
}

bool QtMainWindow::eventFilter(QObject* object, QEvent* event) {
  if (object == record_.surfaceWidget.data() && event->type() == QEvent::FocusIn) {
    system_.ViewWantsKeyboard(&record_, false);
  }
  return QMainWindow::eventFilter(object, event);
}

void QtMainWindow::closeEvent(QCloseEvent* event) {
  // The window closes only when the procedure destroys it (the default procedure does, for WM_CLOSE).
  event->ignore();
  if (!record_.alive || system_.IsBlocked(&record_)) return;
  system_.CloseRequested(&record_);
}

void QtMainWindow::changeEvent(QEvent* event) {
  QMainWindow::changeEvent(event);
  if (event->type() != QEvent::WindowStateChange || !record_.view) return;
  const auto* change = static_cast<QWindowStateChangeEvent*>(event);
  const bool wasMinimized = change->oldState() & Qt::WindowMinimized;
  // Minimising leaves the surface its size in Qt; the editor is told of a client area of 0 x 0,
  // and of the real size again when the window comes back.
  if (isMinimized() && !wasMinimized) {
    system_.Deliver(&record_, WM_SIZE, kSizeMinimized, 0);
  } else if (!isMinimized() && wasMinimized) {
    system_.Deliver(&record_, WM_SIZE, kSizeRestored, PackSize(record_.view->PixelSize()));
  }
}

// ---------------- the view's messages, either form ----------------

QtView::QtView(QtWindowSystem& system, WindowRecord& record)
    : system_(system), record_(record), heldShift_([this] {
        if (system_.IsBlocked(&record_)) return;  // a box of the window's own is in front
        system_.Deliver(&record_, WM_KEYDOWN, VK_SHIFT, kRepeatedKey);
      }) {
  record_.view = this;
}

QtView::~QtView() {
  if (record_.view == this) record_.view = nullptr;
}

void QtView::Exposed() {
  if (!OnScreen()) return;
  record_.repaintPending = true;
  system_.SurfaceExposed(&record_);
  system_.PaintIfPending(&record_);
}

void QtView::Resized() {
  system_.Deliver(&record_, WM_SIZE, kSizeRestored, PackSize(PixelSize()));
  // The class redraws all of the window when its width or height changes.
  record_.repaintPending = true;
  RequestPaint();
}

void QtView::PaintRequested() {
  system_.PaintIfPending(&record_);
}

void QtView::KeyPressed(QKeyEvent* event) {
  // The keyboard repeats the last key pressed: another key ends the repeats of a held Shift.
  if (event->key() != Qt::Key_Shift && !event->isAutoRepeat()) heldShift_.OtherKeyPressed();
  const uint32_t code = VirtualKeyFor(event->key(), event->modifiers());
  if (code == 0) {
    event->ignore();
    return;
  }
  if (code == VK_SHIFT) heldShift_.Pressed(event->nativeScanCode(), event->isAutoRepeat());
  system_.Deliver(&record_, WM_KEYDOWN, code, event->isAutoRepeat() ? kRepeatedKey : kPressedKey);
}

void QtView::KeyReleased(QKeyEvent* event) {
  if (event->key() == Qt::Key_Shift) heldShift_.Released(event->nativeScanCode(), event->isAutoRepeat());
  event->ignore();
}

void QtView::FocusLost() {
  // Keys held now are released where the keyboard went.
  heldShift_.Stop();
  ReleaseHeldButtons();
}

void QtView::ReleaseHeldButtons() {
  if (!heldButtons_) return;
  const QPointF position = FromGlobal(QCursor::pos());
  const Qt::KeyboardModifiers modifiers = QGuiApplication::queryKeyboardModifiers();
  for (const auto& [button, message] :
       {std::pair{Qt::LeftButton, WM_LBUTTONUP}, std::pair{Qt::RightButton, WM_RBUTTONUP}}) {
    if (!(heldButtons_ & button)) continue;
    heldButtons_ &= ~button;
    DeliverMouse(message, position, heldButtons_, modifiers);
  }
}

void QtView::DeliverMouse(uint32_t message, const QMouseEvent* event) {
  DeliverMouse(message, event->position(), event->buttons(), event->modifiers());
}

void QtView::DeliverMouse(uint32_t message, QPointF position, Qt::MouseButtons buttons,
                          Qt::KeyboardModifiers modifiers) {
  uint32_t keys = 0;
  if (buttons & Qt::LeftButton) keys |= kMouseLeft;
  if (buttons & Qt::RightButton) keys |= kMouseRight;
  if (buttons & Qt::MiddleButton) keys |= kMouseMiddle;
  if (modifiers & Qt::ShiftModifier) keys |= kMouseShift;
  if (modifiers & Qt::ControlModifier) keys |= kMouseControl;
  const qreal ratio = PixelRatio();
  // Captured, the pointer may be outside the window: negative positions wrap into 16 bits as they do
  // for any signed 16-bit value.
  const auto x = static_cast<int16_t>(std::clamp(std::floor(position.x() * ratio), -32768.0, 32767.0));
  const auto y = static_cast<int16_t>(std::clamp(std::floor(position.y() * ratio), -32768.0, 32767.0));
  const uint32_t packed = static_cast<uint16_t>(x) | (static_cast<uint32_t>(static_cast<uint16_t>(y)) << 16);
  system_.Deliver(&record_, message, keys, static_cast<int32_t>(packed));
}

void QtView::ButtonPressed(const QMouseEvent* event) {
  system_.PointerMoved(event->globalPosition().toPoint());
  system_.ViewWantsKeyboard(&record_, true);
  if (event->button() == Qt::LeftButton || event->button() == Qt::RightButton)
    heldButtons_ |= event->button();
  if (event->button() == Qt::LeftButton) DeliverMouse(WM_LBUTTONDOWN, event);
  if (event->button() == Qt::RightButton) DeliverMouse(WM_RBUTTONDOWN, event);
}

void QtView::ButtonReleased(const QMouseEvent* event) {
  system_.PointerMoved(event->globalPosition().toPoint());
  // A release whose press was ended already (the window lost the pointer meanwhile) goes on as
  // it comes: the editor takes a release without its press as nothing.
  heldButtons_ &= ~event->button();
  if (event->button() == Qt::LeftButton) DeliverMouse(WM_LBUTTONUP, event);
  if (event->button() == Qt::RightButton) DeliverMouse(WM_RBUTTONUP, event);
}

void QtView::Moved(const QMouseEvent* event) {
  system_.PointerMoved(event->globalPosition().toPoint());
  DeliverMouse(WM_MOUSEMOVE, event);
}

// ---------------- X: a native window in a container ----------------

QtGlSurface::QtGlSurface(QtWindowSystem& system, WindowRecord& record) : QtView(system, record) {
  setSurfaceType(QSurface::OpenGLSurface);
}

QSize QtGlSurface::PixelSize() const {
  if (!fittedSize_.isEmpty()) return fittedSize_;
  const qreal ratio = devicePixelRatio();
  return QSize(static_cast<int>(std::lround(width() * ratio)),
               static_cast<int>(std::lround(height() * ratio)));
}

bool QtGlSurface::HasKeyboard() const {
  return QGuiApplication::focusWindow() == this;
}

void QtGlSurface::FitSpace() {
  fittedSize_ = QSize();
  const qreal ratio = devicePixelRatio();
  if (ratio == 1.0 || !parent()) return;  // unscaled, Qt's sizes are the window system's
  const QSize scaled = PixelSize();
  const std::optional<QRect> own = X11WindowGeometry(this);
  const std::optional<QRect> space = X11WindowGeometry(parent());
  if (!own || !space) return;
  // The view reaches the bottom right corner of its top-level window (the main window has a menu
  // bar and nothing else around its client area).
  const QSize exact(space->width() - own->x(), space->height() - own->y());
  if (exact == scaled && exact == own->size()) return;
  // Anything more than a rounding apart is no scaled size of this space (the window being laid
  // out): Qt's stays.
  const int rounding = static_cast<int>(std::ceil(ratio));
  if (std::abs(exact.width() - scaled.width()) > rounding || std::abs(exact.height() - scaled.height()) > rounding)
    return;
  if (exact != own->size() && !X11ResizeWindow(this, exact)) return;
  fittedSize_ = exact;
}

void QtGlSurface::SpaceChanged() {
  if (devicePixelRatio() == 1.0) return;
  const QSize before = PixelSize();
  FitSpace();
  if (PixelSize() == before) return;
  system_.Deliver(&record_, WM_SIZE, kSizeRestored, PackSize(PixelSize()));
  record_.repaintPending = true;
  requestUpdate();
}

bool QtGlSurface::MakeSurface(const QSurfaceFormat& format) {
  setFormat(format);
  // The native window is made now, with a visual for the format, so that the context can be made
  // for it while the window is being created.
  // At its client size from the start: the main window's layout places the surface below the bar.
  if (record_.widget && record_.widget->layout()) record_.widget->layout()->activate();
  if (record_.surfaceWidget) resize(record_.surfaceWidget->size());
  create();
  return handle() != nullptr;
}

bool QtGlSurface::MakeCurrent(QOpenGLContext& context) {
  return context.makeCurrent(this);
}

void QtGlSurface::ShowFrame(QOpenGLContext& context) {
  // swapBuffers reports nothing; a hidden window has nothing to show.
  if (isExposed()) context.swapBuffers(this);
}

void QtGlSurface::exposeEvent(QExposeEvent*) {
  Exposed();
}

void QtGlSurface::resizeEvent(QResizeEvent*) {
  FitSpace();
  Resized();
}

bool QtGlSurface::event(QEvent* event) {
  if (event->type() == QEvent::UpdateRequest) {
    PaintRequested();
    return true;
  }
  return QWindow::event(event);
}

void QtGlSurface::focusOutEvent(QFocusEvent* event) {
  FocusLost();
  QWindow::focusOutEvent(event);
}

// ---------------- Wayland: a widget, drawn offscreen ----------------

QtWidgetView::QtWidgetView(QtWindowSystem& system, WindowRecord& record, QWidget* parent)
    : QWidget(parent), QtView(system, record) {
  // Every pixel is the frame's: nothing of the window's background is drawn first.
  setAttribute(Qt::WA_OpaquePaintEvent);
  // Moves without a button held are the view's too, as a native window gets them.
  setMouseTracking(true);
  setFocusPolicy(Qt::StrongFocus);
}

QtWidgetView::~QtWidgetView() = default;

QSize QtWidgetView::PixelSize() const {
  const qreal ratio = devicePixelRatioF();
  return QSize(static_cast<int>(std::lround(width() * ratio)),
               static_cast<int>(std::lround(height() * ratio)));
}

bool QtWidgetView::OnScreen() const {
  const QWindow* top = window()->windowHandle();
  return isVisible() && top && top->isExposed();
}

void QtWidgetView::RequestPaint() {
  if (paintPosted_) return;
  paintPosted_ = true;
  // Posted rather than a widget update: the paint runs from the event loop, outside Qt's painting.
  QMetaObject::invokeMethod(
      this,
      [this] {
        paintPosted_ = false;
        PaintRequested();
      },
      Qt::QueuedConnection);
}

void QtWidgetView::SetMouseGrab(bool grab) {
  if (grab) {
    grabMouse();
  } else {
    releaseMouse();
  }
}

bool QtWidgetView::HasKeyboard() const {
  return QGuiApplication::focusWindow() == window()->windowHandle() && window()->focusWidget() == this;
}

bool QtWidgetView::MakeSurface(const QSurfaceFormat& format) {
  offscreen_.setFormat(format);
  offscreen_.create();
  return offscreen_.isValid();
}

bool QtWidgetView::MakeCurrent(QOpenGLContext& context) {
  if (!context.makeCurrent(&offscreen_)) return false;
  // The frame follows the view's size; what it held is redrawn whole after a resize, as a native
  // window's buffer is.
  const QSize size = PixelSize().expandedTo(QSize(1, 1));
  if (!frame_ || frameContext_ != &context || frame_->size() != size) {
    frame_.reset();
    frameContext_ = &context;
    // 8 bits a colour, as X's visuals give for the view's request (a 16-bit surface of Wayland's
    // would round the colours), and a depth buffer of 24 bits.
    frame_ = std::make_unique<QOpenGLFramebufferObject>(size, QOpenGLFramebufferObject::CombinedDepthStencil);
  }
  return frame_->isValid() && frame_->bind();
}

void QtWidgetView::ShowFrame(QOpenGLContext& context) {
  if (!frame_ || frameContext_ != &context) return;
  const QSize size = frame_->size();
  QImage image(size, QImage::Format_RGBX8888);
  QOpenGLFunctions* gl = context.functions();
  gl->glFinish();
  gl->glReadPixels(0, 0, size.width(), size.height(), GL_RGBA, GL_UNSIGNED_BYTE, image.bits());
  // GL's rows go bottom up.
  shown_ = image.mirrored();
  shown_.setDevicePixelRatio(devicePixelRatioF());
  if (!OnScreen()) return;
  showingFrame_ = true;
  repaint();
  showingFrame_ = false;
}

void QtWidgetView::ContextEnding(QOpenGLContext& context) {
  if (frameContext_ != &context) return;
  frame_.reset();
  frameContext_ = nullptr;
}

void QtWidgetView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // Where no frame reaches yet (none drawn, or the view grew), black, as the view clears to.
  painter.fillRect(rect(), Qt::black);
  painter.drawImage(QPointF(0, 0), shown_);
  painter.end();
  if (showingFrame_ || !OnScreen()) return;
  record_.repaintPending = true;
  system_.SurfaceExposed(&record_);
  RequestPaint();
}

bool QtWidgetView::event(QEvent* event) {
  if (event->type() == QEvent::ShortcutOverride) {
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Alt || key->key() == Qt::Key_Meta || key->key() == Qt::Key_AltGr) {
      event->accept();
      return true;
    }
  }
  return QWidget::event(event);
}

void QtWidgetView::resizeEvent(QResizeEvent*) {
  Resized();
}

void QtWidgetView::keyPressEvent(QKeyEvent* event) {
  KeyPressed(event);
  // Handled or not, the key is the view's alone: the main window around it would take it again.
  event->accept();
}

void QtWidgetView::keyReleaseEvent(QKeyEvent* event) {
  KeyReleased(event);
  event->accept();
}

void QtWidgetView::focusOutEvent(QFocusEvent* event) {
  FocusLost();
  QWidget::focusOutEvent(event);
}
