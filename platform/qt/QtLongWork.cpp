#include "platform/qt/QtWindowSystem.h"

// Long work on a thread of its own, while the window's thread goes on painting.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <thread>
#include <utility>

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QCursor>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <QWindow>

#include "platform/qt/QtX11.h"

namespace {

// Work shorter than this shows no busy cursor.
constexpr int kBusyCursorDelayMs = 100;
// How long a held key waits for the keyboard to reach the window last given it, and how often it
// looks.
constexpr qint64 kReplayWaitMs = 1000;
constexpr int kReplayRetryMs = 10;
// How long a close request waits for the work to stop before the program ends without it.
constexpr int kStopWaitMs = 800;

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

bool QtWindowSystem::HoldingInput() const {
  // A box shown during the work (a paint's) takes its input as any box does.
  return working_ && nestedLoops_.size() == workLoopDepth_;
}

void QtWindowSystem::StartInputHold() {
  inputHeldOnX_ = X11HoldInput([this] { return HoldingInput(); });
  if (!inputHeldOnX_) return;
  replayRetry_ = std::make_unique<QTimer>();
  replayRetry_->setSingleShot(true);
  QObject::connect(replayRetry_.get(), &QTimer::timeout, [this] { ReplayHeldKey(); });
  // A held key is handed back once everything the one before it caused has been done (the
  // command its menu item queued, the box that command showed): when the loop has nothing left.
  QObject::connect(QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock,
                   application_.get(), [this] { ReplayHeldKey(); });
}

void QtWindowSystem::ReplayHeldKey() {
  if (working_ || !X11KeyHeld() || X11KeyReplaying()) return;
  QWindow* focus = QGuiApplication::focusWindow();
  QWindow* target = keyboardTarget_;
  // A window just given the keyboard (a dialog the last key opened) has it only once the server
  // says so: the key waits for that, a moment at most, as it would have gone there at once.
  // A window that did not get it within that moment is not waited for again.
  if (!QApplication::activePopupWidget() && target && target != focus && target->isVisible() &&
      target != replayGaveUpOn_) {
    if (!replayWait_.isValid()) replayWait_.start();
    if (replayWait_.elapsed() < kReplayWaitMs) {
      replayRetry_->start(kReplayRetryMs);
      return;
    }
    replayGaveUpOn_ = target;
  }
  replayWait_.invalidate();
  // Qt hands a key to the window that has the keyboard, whichever window it came to.
  X11ReplayHeldKey(focus ? focus : target);
}

void QtWindowSystem::CloseRequested(WindowRecord* window) {
  if (!working_) {
    Deliver(window, WM_CLOSE, 0, 0);
    return;
  }
  if (closeDuringWork_) return;
  // The work is asked to stop, and the window closes once it has.
  closeDuringWork_ = window;
  workStop_.request_stop();
  // Work that cannot stop (a FIFO read waiting for its writer, a filter) is not waited for: the
  // window closes now and the program ends with it. Stopped work has nothing of its own to undo
  // then (writers stop at once, leaving their files as they were).
  stopWait_ = std::make_unique<QTimer>();
  stopWait_->setSingleShot(true);
  QObject::connect(stopWait_.get(), &QTimer::timeout, [this] {
    if (!working_ || !closeDuringWork_) return;
    working_ = false;
    Deliver(closeDuringWork_, WM_CLOSE, 0, 0);
    std::fflush(nullptr);
    std::_Exit(quitPosted_ ? quitCode_ : 0);
  });
  stopWait_->start(kStopWaitMs);
}

bool QtWindowSystem::RunLongWork(const std::function<void(std::stop_token stop)>& work) {
  if (working_) {
    // Asked for from a paint's box during other work: nothing else waits on it, so it runs here.
    work(workStop_.get_token());
    return true;
  }
  working_ = true;
  workLoopDepth_ = nestedLoops_.size();
  workStop_ = std::stop_source();
  const std::stop_token stop = workStop_.get_token();
  std::exception_ptr failure;
  QEventLoop wait;
  std::thread worker;
  try {
    worker = std::thread([&] {
      try {
        work(stop);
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
      work(stop);
    } catch (...) {
      EndLongWork();
      throw;
    }
    EndLongWork();
    return true;
  }
  bool busy = false;
  QTimer busyCursor;
  busyCursor.setSingleShot(true);
  QObject::connect(&busyCursor, &QTimer::timeout, [&busy] {
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    busy = true;
  });
  busyCursor.start(kBusyCursorDelayMs);
  // Paints, exposes and the window manager's pings go on; the user's input is held (on X by
  // X11HoldInput, elsewhere in Qt's queue) and everything else that would reach a procedure is
  // held back by Deliver.
  wait.exec(inputHeldOnX_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
  worker.join();
  busyCursor.stop();
  if (busy) QGuiApplication::restoreOverrideCursor();
  WindowRecord* closing = closeDuringWork_;
  EndLongWork();
  if (closing) {
    // What the work did not finish is not reported: the program is ending.
    Deliver(closing, WM_CLOSE, 0, 0);
    return false;
  }
  if (failure) std::rethrow_exception(failure);
  return true;
}

void QtWindowSystem::EndLongWork() {
  working_ = false;
  stopWait_.reset();
  if (closeDuringWork_) {
    // Closing: nothing held is for anyone any more.
    closeDuringWork_ = nullptr;
    heldMessages_.clear();
    return;
  }
  // What came meanwhile, in order, as if it had come now: from the loop, once the command that
  // asked for the work has returned to it, and before the held keys (a queue hands out what was
  // posted before input).
  std::vector<HeldMessage> held = std::move(heldMessages_);
  heldMessages_.clear();
  for (const HeldMessage& message : held) {
    QMetaObject::invokeMethod(
        application_.get(),
        [this, message] { Deliver(message.window, message.message, message.wParam, message.lParam); },
        Qt::QueuedConnection);
  }
}
