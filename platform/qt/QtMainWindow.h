#pragma once
// The main window on Qt: a QMainWindow with the menu bar and, as its client area, the view, in one
// of two forms that share its handling of input, size and paints (QtView).
//
// On X the view is a QWindow with its own QOpenGLContext, in a window container (QtGlSurface).
// On Wayland it is a plain widget of the main window (QtWidgetView): the same context, made the
// same way, draws into a framebuffer object on an offscreen surface, and each frame shown is read
// back and painted into the widget. A native child window on Wayland is a sub-surface, and with one
// in it (as a plain Qt window with a container shows too) a drag on it leaves the title bar greyed
// as if the window had lost its activation, and a menu closed after the drag stays drawn.
//
// Why the context is the program's own, and not a QOpenGLWidget's, on both:
// - The context is made while WM_CREATE runs, as the editor expects, so a system that cannot give
//   one fails right there with "Couldn't create OpenGL context"; a QOpenGLWidget makes its context
//   only when first shown, long after creation has been reported as a success.
// - Making the context current answers true or false (QOpenGLContext::makeCurrent), so the paint's
//   check has a real answer; QOpenGLWidget::makeCurrent answers nothing.
// - The paint is the view's own handling of a posted request (an update request, an expose),
//   outside Qt's widget painting. A paint that fails shows a box, whose nested event loop would
//   otherwise run inside a widget paint event (where Qt does not allow repaints), and may destroy
//   the window it paints. The widget's paint event only copies the last frame.
// - The frame is shown when the editor asks (swapBuffers, or the read-back painted at once), not
//   when Qt composes the widget tree, and resizes and paints arrive in the order the window system
//   reports them.

#include <memory>

#include <QImage>
#include <QMainWindow>
#include <QOffscreenSurface>
#include <QWidget>
#include <QWindow>

#include "platform/qt/QtHeldShift.h"

class QKeyEvent;
class QMouseEvent;
class QOpenGLContext;
class QOpenGLFramebufferObject;
class QSurface;
class QSurfaceFormat;
class QtWindowSystem;
struct WindowRecord;

class QtMainWindow final : public QMainWindow {
 public:
  QtMainWindow(QtWindowSystem& system, WindowRecord& record);

  // The outer rectangle asked for at creation: a window manager's frame is only known once the
  // window is shown, and the client size is then adjusted so that the frame fits the rectangle.
  void SetRequestedFrame(const QRect& frame);

 protected:
  void closeEvent(QCloseEvent* event) override;
  void changeEvent(QEvent* event) override;
  bool event(QEvent* event) override;
  // Keys that reach the top-level window (a window manager or a closing menu left the keyboard
  // there rather than with the view) are the view's all the same.
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  // The view's widget taking the widget focus (a menu closed) hands the keyboard to the view.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  void FitFrame();

  QtWindowSystem& system_;
  WindowRecord& record_;
  QRect requestedFrame_;
  bool frameFitted_ = false;
};

// The view's messages: keys, mouse, focus, size and paints become the editor's messages here, for
// either form of the surface. The record's view points here for the form's life.
class QtView {
 public:
  QtView(QtWindowSystem& system, WindowRecord& record);
  virtual ~QtView();
  QtView(const QtView&) = delete;
  QtView& operator=(const QtView&) = delete;

  // The client size in device pixels, what the viewport covers.
  virtual QSize PixelSize() const = 0;
  // Whether the view is on the screen, so that a paint can be shown.
  virtual bool OnScreen() const = 0;
  // A paint from the event loop soon (several requests make one).
  virtual void RequestPaint() = 0;
  virtual void SetMouseGrab(bool grab) = 0;
  // The window whose keyboard is the view's, and whether the view has the keyboard now.
  virtual QWindow* KeyboardWindow() = 0;
  virtual bool HasKeyboard() const = 0;
  // The view takes the widget focus in its window (before its window is given the keyboard).
  virtual void TakeFocus() {}
  // The view's own native window, if it has one.
  virtual QWindow* OwnWindow() { return nullptr; }
  // The top-level window's size changed in device pixels, which its scaled size in Qt may not
  // show: the view is fitted to its space again, and told of a new size.
  virtual void SpaceChanged() {}

  // The surface a context draws on: made with the format (false when the window system made
  // none), made current with a context (false when it could not be), and its frame shown.
  virtual bool MakeSurface(const QSurfaceFormat& format) = 0;
  virtual QSurface* Surface() = 0;
  virtual bool MakeCurrent(QOpenGLContext& context) = 0;
  virtual void ShowFrame(QOpenGLContext& context) = 0;
  // The context is about to be deleted (current, if it was): what was made in it goes first.
  virtual void ContextEnding(QOpenGLContext&) {}

  // The window lost the pointer or the keyboard (a menu opened, the window was deactivated, another
  // window took a grab): the buttons pressed on it count as released, and their releases are
  // delivered now, since the real ones will go elsewhere.
  void ReleaseHeldButtons();

  // A key pressed or released with the keyboard in the view or in the main window around it.
  void KeyPressed(QKeyEvent* event);
  void KeyReleased(QKeyEvent* event);

 protected:
  // Whatever was on screen is gone: the whole client area is drawn again, at once.
  void Exposed();
  void Resized();
  void PaintRequested();
  void FocusLost();
  void ButtonPressed(const QMouseEvent* event);
  void ButtonReleased(const QMouseEvent* event);
  void Moved(const QMouseEvent* event);

  // Where a point of the screen is in the view, in Qt's (scaled) pixels, and the pixels' scale.
  virtual QPointF FromGlobal(QPoint global) const = 0;
  virtual qreal PixelRatio() const = 0;

  QtWindowSystem& system_;
  WindowRecord& record_;

 private:
  // WM_*BUTTON* and WM_MOUSEMOVE: wParam the buttons and modifier keys held, lParam the client
  // position in device pixels, x in the low 16 bits and y in the high 16, each as a signed 16-bit value.
  void DeliverMouse(uint32_t message, const QMouseEvent* event);
  void DeliverMouse(uint32_t message, QPointF position, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers);

  QtHeldShift heldShift_;
  Qt::MouseButtons heldButtons_;  // left and right, pressed on the view and not yet released
};

// X: the view as a native window of its own, in a window container.
class QtGlSurface final : public QWindow, public QtView {
 public:
  QtGlSurface(QtWindowSystem& system, WindowRecord& record);

  QSize PixelSize() const override;
  bool OnScreen() const override { return isExposed(); }
  void RequestPaint() override { requestUpdate(); }
  void SetMouseGrab(bool grab) override { setMouseGrabEnabled(grab); }
  QWindow* KeyboardWindow() override { return this; }
  bool HasKeyboard() const override;
  QWindow* OwnWindow() override { return this; }
  void SpaceChanged() override;
  bool MakeSurface(const QSurfaceFormat& format) override;
  QSurface* Surface() override { return this; }
  bool MakeCurrent(QOpenGLContext& context) override;
  void ShowFrame(QOpenGLContext& context) override;

 protected:
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override { KeyPressed(event); }
  void keyReleaseEvent(QKeyEvent* event) override { KeyReleased(event); }
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override { ButtonPressed(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { ButtonReleased(event); }
  // A QWindow gets the second press of a double click as a press too, and then this event: the
  // window's class asks for no double-click messages, so the press was all there is to it.
  void mouseDoubleClickEvent(QMouseEvent*) override {}
  void mouseMoveEvent(QMouseEvent* event) override { Moved(event); }
  bool event(QEvent* event) override;
  QPointF FromGlobal(QPoint global) const override { return mapFromGlobal(QPointF(global)); }
  qreal PixelRatio() const override { return devicePixelRatio(); }

 private:
  // Scaled, Qt places and sizes the surface in whole scaled pixels: at an odd height at scale 2
  // it is a device pixel taller or shorter than the space below the menu bar. It is then sized in
  // device pixels to fill that space exactly, and fittedSize_ is that size (else empty).
  void FitSpace();

  QSize fittedSize_;
};

// Wayland: the view as a widget of the main window, its frames drawn offscreen and read back.
class QtWidgetView final : public QWidget, public QtView {
 public:
  QtWidgetView(QtWindowSystem& system, WindowRecord& record, QWidget* parent);
  ~QtWidgetView() override;

  QSize PixelSize() const override;
  bool OnScreen() const override;
  void RequestPaint() override;
  void SetMouseGrab(bool grab) override;
  QWindow* KeyboardWindow() override { return window()->windowHandle(); }
  bool HasKeyboard() const override;
  void TakeFocus() override { setFocus(Qt::OtherFocusReason); }
  bool MakeSurface(const QSurfaceFormat& format) override;
  QSurface* Surface() override { return &offscreen_; }
  bool MakeCurrent(QOpenGLContext& context) override;
  void ShowFrame(QOpenGLContext& context) override;
  void ContextEnding(QOpenGLContext& context) override;

 protected:
  // Qt paints the widget when its window is exposed or laid out: the last frame is copied, and the
  // editor asked for a new one as for an expose (unless this is the frame being shown).
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  // Tab and Backtab are keys of the view, not moves of the focus.
  bool focusNextPrevChild(bool) override { return false; }
  // Alt pressed alone is a key of the view too: passed on to the main window, it would put the
  // menu bar in its keyboard mode (a window of its own, as on X, keeps it from the bar).
  bool event(QEvent* event) override;
  // A widget gets the second press of a double click as this event, which QWidget hands to
  // mousePressEvent: it is a press, as on X.
  void mousePressEvent(QMouseEvent* event) override { ButtonPressed(event); }
  void mouseReleaseEvent(QMouseEvent* event) override { ButtonReleased(event); }
  void mouseMoveEvent(QMouseEvent* event) override { Moved(event); }
  QPointF FromGlobal(QPoint global) const override { return mapFromGlobal(QPointF(global)); }
  qreal PixelRatio() const override { return devicePixelRatioF(); }

 private:
  QOffscreenSurface offscreen_;
  std::unique_ptr<QOpenGLFramebufferObject> frame_;  // of frameContext_, at the view's pixel size
  QOpenGLContext* frameContext_ = nullptr;
  QImage shown_;               // the last frame shown, top row first
  bool paintPosted_ = false;   // a paint request is on its way through the event loop
  bool showingFrame_ = false;  // inside ShowFrame's repaint
};
