#include "platform/qt/QtHeldShift.h"

#include <utility>

#include "platform/qt/QtX11.h"

QtHeldShift::QtHeldShift(std::function<void()> repeat) : repeat_(std::move(repeat)) {
  timer_.setTimerType(Qt::PreciseTimer);
  QObject::connect(&timer_, &QTimer::timeout, [this] {
    // After the delay, the rate.
    if (timer_.interval() != intervalMs_) timer_.setInterval(intervalMs_);
    repeat_();
  });
}

void QtHeldShift::Pressed(uint32_t scanCode, bool autoRepeat) {
  if (autoRepeat) {
    // This keyboard is set to repeat Shift: its own repeats arrive as key-downs already.
    timer_.stop();
    return;
  }
  held_.insert(scanCode);
  // Asked at every press, so that a change of the keyboard's settings counts from the next one;
  // without an answer, the usual 500 ms and 30 a second.
  const KeyRepeatTiming timing = X11KeyRepeatTiming().value_or(KeyRepeatTiming{});
  intervalMs_ = timing.intervalMs;
  timer_.start(timing.delayMs);  // a second Shift starts the delay anew, as a new key does
}

void QtHeldShift::Released(uint32_t scanCode, bool autoRepeat) {
  if (autoRepeat) return;  // the release half of a repeat the window system made
  held_.erase(scanCode);
  if (held_.empty()) timer_.stop();
}

void QtHeldShift::OtherKeyPressed() {
  timer_.stop();
}

void QtHeldShift::Stop() {
  held_.clear();
  timer_.stop();
}
