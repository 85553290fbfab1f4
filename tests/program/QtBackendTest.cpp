// The Qt backend's pure translations: key codes and file-dialog filters.

#include <gtest/gtest.h>

#include "platform/qt/QtDialog.h"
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

}  // namespace
