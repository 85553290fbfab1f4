#include "platform/qt/QtWindowSystem.h"

// Long work on a thread of its own, while the window's thread goes on painting.

#include <exception>
#include <thread>
#include <utility>

#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

namespace {

// Work shorter than this shows no busy cursor.
constexpr int kBusyCursorDelayMs = 100;

// A repeated key (bit 30 of lParam) or a timer tick held back a second time adds nothing: the
// keyboard and the timers of the window's own thread would have coalesced them too.
bool Coalesces(uint32_t message, int32_t lParam) {
  return message == WM_TIMER || (message == WM_KEYDOWN && (lParam & (1 << 30)) != 0);
}

}  // namespace

bool QtWindowSystem::HoldMessage(WindowRecord* window, uint32_t message, uint32_t wParam, int32_t lParam) {
  if (!working_ || message == WM_PAINT || message == WM_SIZE) return false;
  if (Coalesces(message, lParam)) {
    for (const HeldMessage& held : heldMessages_) {
      if (held.window == window && held.message == message && held.wParam == wParam && held.lParam == lParam)
        return true;
    }
  }
  heldMessages_.push_back(HeldMessage{window, message, wParam, lParam});
  return true;
}

void QtWindowSystem::RunLongWork(const std::function<void()>& work) {
  if (working_) {
    // Asked for from a paint's box during other work: nothing else waits on it, so it runs here.
    work();
    return;
  }
  working_ = true;
  std::exception_ptr failure;
  QEventLoop wait;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        work();
      } catch (...) {
        failure = std::current_exception();
      }
      // Queued to the window's thread: the wait ends there, whether or not it has begun yet.
      QMetaObject::invokeMethod(&wait, &QEventLoop::quit, Qt::QueuedConnection);
    });
  } catch (const std::exception&) {
    // No thread to be had (out of memory or of threads): the work runs here, with no paints
    // meanwhile, as work asked for during other work does.
    try {
      work();
    } catch (...) {
      working_ = false;
      throw;
    }
    working_ = false;
    return;
  }
  bool busy = false;
  QTimer busyCursor;
  busyCursor.setSingleShot(true);
  QObject::connect(&busyCursor, &QTimer::timeout, [&busy] {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    busy = true;
  });
  busyCursor.start(kBusyCursorDelayMs);
  // Paints, exposes and the window manager's pings go on; the user's input waits in Qt's queue and
  // everything else that would reach a procedure is held back by Deliver.
  wait.exec(QEventLoop::ExcludeUserInputEvents);
  worker.join();
  busyCursor.stop();
  if (busy) QGuiApplication::restoreOverrideCursor();
  working_ = false;

  // What came meanwhile, in order, as if it had come now.
  std::vector<HeldMessage> held = std::move(heldMessages_);
  heldMessages_.clear();
  for (const HeldMessage& message : held) Deliver(message.window, message.message, message.wParam, message.lParam);
  if (failure) std::rethrow_exception(failure);
}
