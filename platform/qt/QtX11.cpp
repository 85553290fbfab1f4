#include "platform/qt/QtX11.h"

#include <cstdlib>
#include <utility>

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

// After Qt: Xlib's headers define names (None, Bool, KeyPress...) that Qt's would clash with.
#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <xcb/xcb.h>

namespace {

QNativeInterface::QX11Application* X11() {
  auto* application = qGuiApp;
  return application ? application->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
}

xcb_connection_t* Connection() {
  QNativeInterface::QX11Application* x11 = X11();
  return x11 ? x11->connection() : nullptr;
}

// The root window of the connection's first screen: the pointer's coordinates are the root's, and
// with Xinerama or RandR all monitors share that one root.
xcb_window_t Root(xcb_connection_t* connection) {
  const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
  return screens.rem > 0 ? screens.data->root : static_cast<xcb_window_t>(XCB_WINDOW_NONE);
}

class DestroyWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  explicit DestroyWatch(std::function<void(WId)> destroyed) : destroyed_(std::move(destroyed)) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_DESTROY_NOTIFY) return false;
    const auto* destroy = static_cast<const xcb_destroy_notify_event_t*>(message);
    // Reported to the window itself (and to its parent, as a child's): taken once, from the first.
    if (destroy->event == destroy->window) destroyed_(static_cast<WId>(destroy->window));
    return false;  // Qt sees it too
  }

 private:
  std::function<void(WId)> destroyed_;
};

}  // namespace

std::optional<KeyRepeatTiming> X11KeyRepeatTiming() {
  QNativeInterface::QX11Application* x11 = X11();
  Display* display = x11 ? x11->display() : nullptr;
  if (!display) return std::nullopt;
  unsigned int delay = 0;
  unsigned int interval = 0;
  if (!XkbGetAutoRepeatRate(display, XkbUseCoreKbd, &delay, &interval)) return std::nullopt;
  if (delay == 0 || interval == 0) return std::nullopt;
  return KeyRepeatTiming{static_cast<int>(delay), static_cast<int>(interval)};
}

std::optional<QPoint> X11PointerPosition() {
  xcb_connection_t* connection = Connection();
  if (!connection) return std::nullopt;
  xcb_query_pointer_reply_t* reply =
      xcb_query_pointer_reply(connection, xcb_query_pointer(connection, Root(connection)), nullptr);
  if (!reply) return std::nullopt;
  const QPoint position(reply->root_x, reply->root_y);
  std::free(reply);
  return position;
}

bool X11MovePointerBy(QPoint offset) {
  xcb_connection_t* connection = Connection();
  if (!connection) return false;
  // No source and no destination window: the server moves the pointer by the offset from where it
  // is at that moment, not from where it was when it was read.
  xcb_warp_pointer(connection, XCB_WINDOW_NONE, XCB_WINDOW_NONE, 0, 0, 0, 0, static_cast<int16_t>(offset.x()),
                   static_cast<int16_t>(offset.y()));
  xcb_flush(connection);
  return true;
}

bool X11PlacePointer(QPoint position) {
  xcb_connection_t* connection = Connection();
  if (!connection) return false;
  xcb_warp_pointer(connection, XCB_WINDOW_NONE, Root(connection), 0, 0, 0, 0,
                   static_cast<int16_t>(position.x()), static_cast<int16_t>(position.y()));
  xcb_flush(connection);
  return true;
}

bool X11GiveKeyboard(const QWindow* window) {
  xcb_connection_t* connection = Connection();
  if (!connection || !window || !window->handle()) return false;
  // The keyboard falls back to the window's parent if the window goes away; the one to have it
  // next is given it explicitly (never left with the root window).
  const xcb_void_cookie_t cookie = xcb_set_input_focus_checked(
      connection, XCB_INPUT_FOCUS_PARENT, static_cast<xcb_window_t>(window->winId()), XCB_CURRENT_TIME);
  // Checked: a window unmapped a moment ago answers BadMatch, which is no error of the program's.
  if (xcb_generic_error_t* error = xcb_request_check(connection, cookie)) {
    std::free(error);
    return false;
  }
  return true;
}

void X11WatchDestroyedWindows(std::function<void(WId window)> destroyed) {
  auto* application = qGuiApp;
  if (!application || !X11()) return;
  auto* watch = new DestroyWatch(std::move(destroyed));
  watch->setParent(application);
  application->installNativeEventFilter(watch);
}
