// The Qt backend's parts that need no display: key codes, file-dialog filters, the held-Shift
// repeat.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>

#include "platform/qt/QtDialog.h"
#include "platform/qt/QtHeldShift.h"
#include "platform/qt/QtKeys.h"

namespace {

struct KeyCase {
  int qtKey;
  Qt::KeyboardModifiers modifiers;
  uint32_t code;
};

TEST(QtBackendKeys, VirtualKeyCodes) {
  const KeyCase cases[] = {
      {Qt::Key_Return, Qt::NoModifier, 13},
      {Qt::Key_Enter, Qt::KeypadModifier, 13},  // keypad Enter is Enter
      {Qt::Key_Shift, Qt::ShiftModifier, 16},   // left or right, Qt says Shift for both
      {Qt::Key_Left, Qt::NoModifier, 37},
      {Qt::Key_Up, Qt::NoModifier, 38},
      {Qt::Key_Right, Qt::NoModifier, 39},
      {Qt::Key_Down, Qt::NoModifier, 40},
      {Qt::Key_Left, Qt::KeypadModifier, 37},  // the keypad's arrows without Num Lock
      {Qt::Key_A, Qt::NoModifier, 'A'},
      {Qt::Key_Z, Qt::ShiftModifier, 'Z'},
      {Qt::Key_0, Qt::NoModifier, '0'},
      {Qt::Key_7, Qt::ControlModifier, '7'},
      {Qt::Key_7, Qt::KeypadModifier, 0x67},     // keypad digits have codes of their own
      {Qt::Key_Exclam, Qt::ShiftModifier, '1'},  // Shift+1 reports the symbol; the key is 1
      {Qt::Key_Escape, Qt::NoModifier, 27},
      {Qt::Key_Space, Qt::NoModifier, 32},
      {Qt::Key_F1, Qt::NoModifier, 0x70},
      {Qt::Key_F12, Qt::NoModifier, 0x7B},
      {Qt::Key_Control, Qt::ControlModifier, 17},
      // The menu bar's keys never reach the window.
      {Qt::Key_F, Qt::AltModifier, 0},
      {Qt::Key_Alt, Qt::AltModifier, 0},
      {Qt::Key_F10, Qt::NoModifier, 0},
      {Qt::Key_Return, Qt::AltModifier, 0},
      // Keys without a code are not passed on.
      {Qt::Key_Adiaeresis, Qt::NoModifier, 0},
  };
  for (const KeyCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "Qt key 0x" << std::hex << c.qtKey << " modifiers 0x"
                                    << c.modifiers.toInt());
    EXPECT_EQ(VirtualKeyFor(c.qtKey, c.modifiers), c.code);
  }
}

TEST(QtBackendFileFilter, DescriptionAndPatternBecomeOneQtFilter) {
  struct FilterCase {
    const char* description;
    const char* pattern;
    const char* filter;
  };
  const FilterCase cases[] = {
      // The description carries its pattern already: Qt reads the last parenthesised group.
      {"Scarp Heightfield(*.scg)", "*.scg", "Scarp Heightfield(*.scg)"},
      {"T3D file (*.t3d)", "*.t3d", "T3D file (*.t3d)"},
      {"Bitmaps(*.bmp;*.dib)", "*.bmp;*.dib", "Bitmaps(*.bmp *.dib)"},
      // Otherwise the pattern is added, ';' lists as Qt's spaces.
      {"Bitmap files", "*.bmp;*.dib", "Bitmap files (*.bmp *.dib)"},
      {"Pictures (*.png)", "*.bmp", "Pictures (*.png) (*.bmp)"},
      {"", "*.scg", "*.scg"},
      {"Anything", "", "Anything (*)"},
  };
  for (const FilterCase& c : cases) {
    SCOPED_TRACE(c.description);
    EXPECT_EQ(FileNameFilter(c.description, c.pattern).toStdString(), c.filter);
  }
}

// Runs the event loop (the repeat's timer) for the given time.
void RunEventsFor(int ms) {
  QElapsedTimer clock;
  clock.start();
  while (clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

TEST(QtBackendHeldShift, RepeatsWhileEitherShiftIsHeld) {
  int argc = 1;
  char name[] = "qt_backend_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  int repeats = 0;
  QtHeldShift shift([&repeats] { ++repeats; });
  constexpr uint32_t kLeft = 50, kRight = 62;

  // Off X the timing is the usual 500 ms delay: nothing comes before it, repeats after it.
  shift.Pressed(kLeft, false);
  RunEventsFor(300);
  EXPECT_EQ(repeats, 0);
  RunEventsFor(700);
  EXPECT_GT(repeats, 0);

  // Left and right alike: the repeat goes on until the last of them is released.
  shift.Pressed(kRight, false);
  shift.Released(kLeft, false);
  EXPECT_TRUE(shift.Repeating());
  shift.Released(kRight, true);  // a release the window system made between its own repeats
  EXPECT_TRUE(shift.Repeating());
  shift.Released(kRight, false);
  EXPECT_FALSE(shift.Repeating());

  // Losing the keyboard ends it; so does the window system repeating Shift itself.
  shift.Pressed(kLeft, false);
  shift.Stop();
  EXPECT_FALSE(shift.Repeating());
  shift.Pressed(kLeft, false);
  shift.Pressed(kLeft, true);
  EXPECT_FALSE(shift.Repeating());
  repeats = 0;
  RunEventsFor(600);
  EXPECT_EQ(repeats, 0);
}

TEST(QtBackendHeldShift, AnotherKeyPressedEndsTheRepeatUntilShiftIsPressedAgain) {
  int argc = 1;
  char name[] = "qt_backend_tests";
  char* argv[] = {name, nullptr};
  QCoreApplication application(argc, argv);
  int repeats = 0;
  QtHeldShift shift([&repeats] { ++repeats; });
  constexpr uint32_t kLeft = 50;

  // Shift held, then an arrow pressed: the arrow repeats from now on, Shift no longer, though it is
  // still held.
  shift.Pressed(kLeft, false);
  RunEventsFor(700);
  ASSERT_GT(repeats, 0);
  shift.OtherKeyPressed();
  EXPECT_FALSE(shift.Repeating());
  repeats = 0;
  RunEventsFor(600);
  EXPECT_EQ(repeats, 0);

  // Its next press starts the delay anew; its release still ends it.
  shift.Released(kLeft, false);
  shift.Pressed(kLeft, false);
  EXPECT_TRUE(shift.Repeating());
  shift.Released(kLeft, false);
  EXPECT_FALSE(shift.Repeating());
}

}  // namespace
