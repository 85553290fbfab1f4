#pragma once
// The main window on Qt: a QMainWindow with the menu bar and, as its client area, the GL surface.
//
// Why the surface is a QWindow with its own QOpenGLContext (in a window container) rather than a
// QOpenGLWidget:
// - The context is made while WM_CREATE runs, as the editor expects, so a system that cannot give
//   one fails right there with "Couldn't create OpenGL context"; a QOpenGLWidget makes its context
//   only when first shown, long after creation has been reported as a success.
// - Making the context current answers true or false (QOpenGLContext::makeCurrent), so the paint's
//   check has a real answer; QOpenGLWidget::makeCurrent answers nothing.
// - The paint is this window's own expose and update-request handling, outside Qt's widget painting.
//   A paint that fails shows a box, whose nested event loop would otherwise run inside a widget
//   paint event (where Qt does not allow repaints), and may destroy the window it paints.
// - The frame is shown when the editor asks (swapBuffers), not when Qt composes the widget tree,
//   and resizes and paints arrive in the order the window system reports them.

#include <QMainWindow>
#include <QWindow>

#include "platform/qt/QtHeldShift.h"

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
  // The view's container taking the widget focus (a menu closed) hands the keyboard to the view.
  bool eventFilter(QObject* object, QEvent* event) override;

 private:
  void FitFrame();

  QtWindowSystem& system_;
  WindowRecord& record_;
  QRect requestedFrame_;
  bool frameFitted_ = false;
  bool surfaceReshown_ = false;  // Wayland: the surface shown again once the window was on screen
};

class QtGlSurface final : public QWindow {
 public:
  QtGlSurface(QtWindowSystem& system, WindowRecord& record);

  // The client size in device pixels, what the viewport covers.
  QSize PixelSize() const;

  // The top-level window's size changed in device pixels, which its scaled size in Qt may not
  // show: the view is fitted to its space again, and told of a new size.
  void SpaceChanged();

  // The window lost the pointer or the keyboard (a menu opened, the window was deactivated, another
  // window took a grab): the buttons pressed on it count as released, and their releases are
  // delivered now, since the real ones will go elsewhere.
  void ReleaseHeldButtons();

  // A key pressed or released with the keyboard in this window or in the main window around it.
  void KeyPressed(QKeyEvent* event);
  void KeyReleased(QKeyEvent* event);

 protected:
  void exposeEvent(QExposeEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
  void keyReleaseEvent(QKeyEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void mouseDoubleClickEvent(QMouseEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  bool event(QEvent* event) override;

 private:
  // WM_*BUTTON* and WM_MOUSEMOVE: wParam the buttons and modifier keys held, lParam the client
  // position in device pixels, x in the low 16 bits and y in the high 16, each as a signed 16-bit value.
  void DeliverMouse(uint32_t message, const QMouseEvent* event);
  void DeliverMouse(uint32_t message, QPointF position, Qt::MouseButtons buttons,
                    Qt::KeyboardModifiers modifiers);

  // Scaled, Qt places and sizes the surface in whole scaled pixels: at an odd height at scale 2
  // it is a device pixel taller or shorter than the space below the menu bar. It is then sized in
  // device pixels to fill that space exactly, and fittedSize_ is that size (else empty).
  void FitSpace();

  QtWindowSystem& system_;
  WindowRecord& record_;
  QSize fittedSize_;
  QtHeldShift heldShift_;
  Qt::MouseButtons heldButtons_;  // left and right, pressed on this window and not yet released
};
