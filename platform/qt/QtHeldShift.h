#pragma once
// QtHeldShift: key-downs for a held Shift, which X does not repeat.
//
// X repeats a held key by sending its key-down again, but leaves modifier keys out of it; the
// editor acts on every key-down of Shift as on Enter's. While either Shift key is held, this sends
// the repeats itself, at the keyboard's own repeat delay and rate.

#include <cstdint>
#include <functional>
#include <set>

#include <QTimer>

class QtHeldShift final {
 public:
  // repeat is called for every repeated key-down.
  explicit QtHeldShift(std::function<void()> repeat);

  // A Shift key (told apart by its scan code) went down or up; autoRepeat marks a key-down the
  // window system repeated itself, after which it is left to do so.
  void Pressed(uint32_t scanCode, bool autoRepeat);
  void Released(uint32_t scanCode, bool autoRepeat);
  // Another key went down: as on a keyboard that repeats only the last key pressed, Shift's repeats
  // end here and come back only with its next press.
  void OtherKeyPressed();
  // The window lost the keyboard: no key is held for it any more.
  void Stop();

  bool Repeating() const { return timer_.isActive(); }

 private:
  std::function<void()> repeat_;
  std::set<uint32_t> held_;
  QTimer timer_;
  int intervalMs_ = 33;
};
