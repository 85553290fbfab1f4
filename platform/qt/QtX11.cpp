#include "platform/qt/QtX11.h"

#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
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

// Calls its action with the window id of each event of one kind (destroy or configure notify)
// reported to the window itself.
class NotifyWatch final : public QObject, public QAbstractNativeEventFilter {
 public:
  NotifyWatch(uint8_t kind, std::function<void(WId)> action) : kind_(kind), action_(std::move(action)) {}

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != kind_) return false;
    // Both kinds name the window reported to (event) and the window concerned (window) first. A
    // window's own events come to itself (and to its parent, as a child's): taken once.
    const auto* notify = static_cast<const xcb_destroy_notify_event_t*>(message);
    if (notify->event == notify->window) action_(static_cast<WId>(notify->window));
    return false;  // Qt sees it too
  }

 private:
  uint8_t kind_;
  std::function<void(WId)> action_;
};

void Watch(uint8_t kind, std::function<void(WId)> action) {
  auto* application = qGuiApp;
  if (!application || !X11()) return;
  auto* watch = new NotifyWatch(kind, std::move(action));
  watch->setParent(application);
  application->installNativeEventFilter(watch);
}

// A core key event as the server reports it (32 bytes).
using KeyEvent = std::array<uint8_t, sizeof(xcb_key_press_event_t)>;

// Holds the user's input back while its owner cannot take it (see X11HoldInput).
class InputHold final : public QObject, public QAbstractNativeEventFilter {
 public:
  InputHold(xcb_connection_t* connection, std::function<bool()> holding) : holding_(std::move(holding)) {
    // XInput 2 reports the pointer as generic events of its own extension.
    xcb_query_extension_reply_t* reply = xcb_query_extension_reply(
        connection, xcb_query_extension(connection, 15, "XInputExtension"), nullptr);
    if (reply) {
      if (reply->present) inputExtension_ = reply->major_opcode;
      std::free(reply);
    }
  }

  bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
    if (type != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const uint8_t kind = event->response_type & 0x7F;
    if (kind == XCB_KEY_PRESS || kind == XCB_KEY_RELEASE) {
      KeyEvent key;
      std::memcpy(key.data(), event, key.size());
      if ((event->response_type & 0x80) && !replaying_.empty() && SameKey(key, replaying_.front())) {
        replaying_.pop_front();
        if (!holding_()) return false;  // Qt's now
        // Work began again before it came back: first in line again.
        held_.push_front(key);
        return true;
      }
      if (!holding_() && held_.empty()) return false;
      if (!RepeatsHeldRepeat(key)) held_.push_back(key);
      return true;
    }
    return holding_() && IsPointer(event, kind);
  }

  bool Held() const { return !held_.empty(); }
  bool Replaying() const { return !replaying_.empty(); }

  bool Replay(xcb_connection_t* connection, xcb_window_t window) {
    if (held_.empty()) return false;
    KeyEvent key = held_.front();
    held_.pop_front();
    auto* event = reinterpret_cast<xcb_key_press_event_t*>(key.data());
    event->response_type &= 0x7F;
    event->event = window;
    event->child = XCB_WINDOW_NONE;
    // No event mask: the server hands it to the window's own client, that is this program.
    xcb_send_event(connection, 0, window, 0, reinterpret_cast<const char*>(key.data()));
    xcb_flush(connection);
    replaying_.push_back(key);
    return true;
  }

 private:
  // The same key as sent, whatever the server set of the reply's sequence and sent flag.
  static bool SameKey(const KeyEvent& a, const KeyEvent& b) {
    return (a[0] & 0x7F) == (b[0] & 0x7F) && a[1] == b[1] &&
           std::memcmp(a.data() + 4, b.data() + 4, a.size() - 4) == 0;
  }

  // A key held down repeats its press; a second repeat kept adds nothing, as the keyboard of a
  // busy program would have run them together too.
  bool RepeatsHeldRepeat(const KeyEvent& key) const {
    if ((key[0] & 0x7F) != XCB_KEY_PRESS) return false;
    int presses = 0;
    for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
      if ((*it)[1] != key[1]) continue;  // another key
      if (((*it)[0] & 0x7F) != XCB_KEY_PRESS) break;
      ++presses;
    }
    return presses >= 2;
  }

  bool IsPointer(const xcb_generic_event_t* event, uint8_t kind) const {
    if (kind == XCB_BUTTON_PRESS || kind == XCB_BUTTON_RELEASE || kind == XCB_MOTION_NOTIFY) return true;
    if (kind != XCB_GE_GENERIC || inputExtension_ == 0) return false;
    const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
    if (generic->extension != inputExtension_) return false;
    // XInput 2's button press, release and motion (4-6) and touch begin, update and end (18-20).
    return (generic->event_type >= 4 && generic->event_type <= 6) ||
           (generic->event_type >= 18 && generic->event_type <= 20);
  }

  std::function<bool()> holding_;
  uint8_t inputExtension_ = 0;
  std::deque<KeyEvent> held_;       // kept, oldest first
  std::deque<KeyEvent> replaying_;  // handed back, not yet seen again
};

InputHold* inputHold = nullptr;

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
  Watch(XCB_DESTROY_NOTIFY, std::move(destroyed));
}

void X11WatchResizedWindows(std::function<void(WId window)> resized) {
  Watch(XCB_CONFIGURE_NOTIFY, std::move(resized));
}

std::optional<QRect> X11WindowGeometry(const QWindow* window) {
  xcb_connection_t* connection = Connection();
  if (!connection || !window || !window->handle()) return std::nullopt;
  xcb_get_geometry_reply_t* reply = xcb_get_geometry_reply(
      connection, xcb_get_geometry(connection, static_cast<xcb_window_t>(window->winId())), nullptr);
  if (!reply) return std::nullopt;
  const QRect geometry(reply->x, reply->y, reply->width, reply->height);
  std::free(reply);
  return geometry;
}

bool X11ResizeWindow(const QWindow* window, QSize size) {
  xcb_connection_t* connection = Connection();
  if (!connection || !window || !window->handle() || size.isEmpty()) return false;
  const uint32_t values[] = {static_cast<uint32_t>(size.width()), static_cast<uint32_t>(size.height())};
  xcb_configure_window(connection, static_cast<xcb_window_t>(window->winId()),
                       XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, values);
  xcb_flush(connection);
  return true;
}

bool X11HoldInput(std::function<bool()> holding) {
  auto* application = qGuiApp;
  xcb_connection_t* connection = Connection();
  if (!application || !connection || inputHold) return false;
  inputHold = new InputHold(connection, std::move(holding));
  inputHold->setParent(application);
  QObject::connect(inputHold, &QObject::destroyed, [] { inputHold = nullptr; });
  application->installNativeEventFilter(inputHold);
  return true;
}

bool X11KeyHeld() {
  return inputHold && inputHold->Held();
}

bool X11KeyReplaying() {
  return inputHold && inputHold->Replaying();
}

bool X11ReplayHeldKey(const QWindow* window) {
  xcb_connection_t* connection = Connection();
  if (!inputHold || !connection || !window || !window->handle()) return false;
  return inputHold->Replay(connection, static_cast<xcb_window_t>(window->winId()));
}
