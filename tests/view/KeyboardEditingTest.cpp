// The keyboard: Enter and Shift at the focus, the arrows by the yaw's sector, the wrap at the edges.
#include <limits>

#include "tests/view/ViewFixture.h"

namespace {

// Drives the editor's keyboard handling by sending WM_KEYDOWN to an open window and reading the
// outcome straight from the editor's state. The tests first set the focus, yaw, scale or heights
// directly, then press a key and compare focus, samples or the invalidation count with what they
// expect. Two parameterised suites take their rows from tables, one for height steps and one for
// arrow directions, and a sweep round the circle works out the arrow directions again from
// trigonometry. SetUp has to open the window first, since main is both the target of the key
// messages and the window whose repaints are counted.
class KeyboardTest : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    main = OpenWindow();
    // A fatal failure in SetUp makes googletest skip the test body, so no key is sent to a null
    // window.
    ASSERT_NE(main, nullptr);
  }
  void Key(uint32_t code) { system.Send(main, WM_KEYDOWN, code); }
  // Looks the focus up afresh on each call and returns a reference into the live grid, so it can
  // be assigned to, and it names another sample once the focus moves.
  int32_t& FocusSample() { return Editor().grid->At(Editor().focusColumn, Editor().focusRow); }
  // The count runs on from before the key press, so tests compare it with a value taken earlier.
  int32_t Repaints() const { return system.InvalidateCount(main); }

  WindowHandle main = nullptr;
};

TEST_F(KeyboardTest, EnterRaisesAndShiftLowersByHalfTheSpacing) {
  Editor().focusColumn = 3;
  Editor().focusRow = 5;
  const int32_t before = Repaints();
  Key(VK_RETURN);
  EXPECT_EQ(Editor().grid->At(3, 5), 16);
  // Starts Shift well above 0, so the full step of 16 shows (40 to 24) and the floor plays no
  // part.
  FocusSample() = 40;
  Key(VK_SHIFT);
  EXPECT_EQ(Editor().grid->At(3, 5), 24);
  EXPECT_EQ(Repaints(), before + 2);
  EXPECT_EQ(Editor().focusColumn, 3);  // the focus stays
  EXPECT_EQ(Editor().focusRow, 5);
  int32_t others = 0;
  // The sum takes in the focus sample too, so a total of 24 leaves 0 for the rest.
  for (int32_t sample : Editor().grid->samples) others += sample;
  EXPECT_EQ(others, 24);  // only the focus sample changed
}

struct StepCase {
  float scale;
  int32_t start;
  uint32_t key;
  int32_t result;
};

// googletest finds this by argument-dependent lookup, so it must stay in StepCase's namespace;
// without it a failing row would be printed as raw bytes.
void PrintTo(const StepCase& c, std::ostream* out) {
  *out << "scale " << c.scale << " height " << c.start << " key " << c.key;
}

class KeyboardHeightStep : public KeyboardTest, public ::testing::WithParamInterface<StepCase> {};

TEST_P(KeyboardHeightStep, AppliesTheTruncatedStepAndShiftsFloorAtZero) {
  Editor().grid->scale = GetParam().scale;
  FocusSample() = GetParam().start;
  const int32_t before = Repaints();
  Key(GetParam().key);
  EXPECT_EQ(FocusSample(), GetParam().result);
  EXPECT_EQ(Repaints(), before + 1);  // also when the step is 0
}

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

// The step is half the scale with the fraction dropped: 7 gives 3, so 10 falls to 7, and 1 gives
// 0, so 5 stays 5. Shift's floor applies even with a step of 0 (-3 becomes 0), while Enter keeps
// negative heights: -40 + 16 is -24.
INSTANTIATE_TEST_SUITE_P(
    KeyboardSteps, KeyboardHeightStep,
    ::testing::Values(StepCase{7.0f, 0, VK_RETURN, 3}, StepCase{7.0f, 10, VK_SHIFT, 7},
                      StepCase{1.0f, 5, VK_RETURN, 5}, StepCase{1.0f, -3, VK_SHIFT, 0},
                      StepCase{32.0f, 10, VK_SHIFT, 0}, StepCase{32.0f, -40, VK_SHIFT, 0},
                      StepCase{32.0f, 16, VK_SHIFT, 0}, StepCase{32.0f, -40, VK_RETURN, -24},
                      // Enter has no limit of its own but stops at the largest height instead of wrapping.
                      StepCase{32.0f, kMax - 5, VK_RETURN, kMax}, StepCase{32.0f, kMax, VK_RETURN, kMax}));

struct SectorCase {
  float yaw;
  uint32_t key;
  int32_t columnStep;
  int32_t rowStep;
};

void PrintTo(const SectorCase& c, std::ostream* out) {
  *out << "yaw " << c.yaw << " key " << c.key;
}

class KeyboardSector : public KeyboardTest, public ::testing::WithParamInterface<SectorCase> {};

TEST_P(KeyboardSector, MovesTheFocusOneStep) {
  Editor().camera.yaw = GetParam().yaw;
  // Column and row 8 lie away from the edges 0 and 16, so a single step cannot wrap.
  Editor().focusColumn = 8;
  Editor().focusRow = 8;
  const int32_t before = Repaints();
  Key(GetParam().key);
  EXPECT_EQ(Editor().focusColumn, 8 + GetParam().columnStep);
  EXPECT_EQ(Editor().focusRow, 8 + GetParam().rowStep);
  EXPECT_EQ(Repaints(), before + 1);
}

// Sector 1: Left column + 1, Right column - 1, Up row - 1, Down row + 1; each later sector turns the
// steps a quarter turn. 45, 135 and 225 belong to the sector below them, like 315.
INSTANTIATE_TEST_SUITE_P(
    KeyboardTable, KeyboardSector,
    ::testing::Values(SectorCase{10.0f, VK_LEFT, 1, 0}, SectorCase{10.0f, VK_RIGHT, -1, 0},
                      SectorCase{10.0f, VK_UP, 0, -1}, SectorCase{10.0f, VK_DOWN, 0, 1},
                      SectorCase{100.0f, VK_LEFT, 0, 1}, SectorCase{100.0f, VK_RIGHT, 0, -1},
                      SectorCase{100.0f, VK_UP, 1, 0}, SectorCase{100.0f, VK_DOWN, -1, 0},
                      SectorCase{180.0f, VK_LEFT, -1, 0}, SectorCase{180.0f, VK_RIGHT, 1, 0},
                      SectorCase{180.0f, VK_UP, 0, 1}, SectorCase{180.0f, VK_DOWN, 0, -1},
                      SectorCase{300.0f, VK_LEFT, 0, -1}, SectorCase{300.0f, VK_RIGHT, 0, 1},
                      SectorCase{300.0f, VK_UP, -1, 0}, SectorCase{300.0f, VK_DOWN, 1, 0},
                      // the boundaries
                      SectorCase{45.0f, VK_UP, 0, -1}, SectorCase{45.0f, VK_LEFT, 1, 0},
                      SectorCase{45.125f, VK_UP, 1, 0}, SectorCase{135.0f, VK_UP, 1, 0},
                      SectorCase{135.125f, VK_UP, 0, 1}, SectorCase{225.0f, VK_UP, 0, 1},
                      SectorCase{225.125f, VK_UP, -1, 0}, SectorCase{315.0f, VK_LEFT, 0, -1},
                      SectorCase{316.0f, VK_LEFT, 1, 0},
                      // just outside [0, 360) between a drag step and the next paint, compared as it stands
                      SectorCase{-0.125f, VK_UP, 0, -1}, SectorCase{360.5f, VK_UP, 0, -1}));

// The yaw step of 0.125 is exact in binary, so the float loop gathers no rounding error and lands
// exactly on 45, 135, 225 and 315.
TEST_F(KeyboardTest, UpFollowsTheNearestGridAxisToTheViewAllRoundTheCircle) {
  // The level viewing direction (sin yaw, -cos yaw) in (column, row) terms; Right is a quarter
  // turn clockwise of it on screen, (-cos yaw, -sin yaw). Checked away from the exact diagonals.
  for (float yaw = 0.0f; yaw < 360.0f; yaw += 0.125f) {
    const double a = yaw * std::numbers::pi / 180.0;
    // On a diagonal both axes are equally near and rounding would pick one; the table above
    // settles those four yaws. One step away the two sizes already differ by about 0.003, so
    // nothing else is skipped.
    if (std::abs(std::abs(std::sin(a)) - std::abs(std::cos(a))) < 1e-9) continue;
    SCOPED_TRACE(::testing::Message() << "yaw " << yaw);
    // Keeps the sign of the larger component and drops the other. At yaw 100, Up is about (0.98,
    // 0.17), which gives (1, 0), a step of one column.
    const auto nearest = [](double c, double r) {
      return std::abs(c) > std::abs(r) ? std::pair{c > 0 ? 1 : -1, 0} : std::pair{0, r > 0 ? 1 : -1};
    };
    for (auto [key, direction] : {std::pair{VK_UP, nearest(std::sin(a), -std::cos(a))},
                                  std::pair{VK_DOWN, nearest(-std::sin(a), std::cos(a))},
                                  std::pair{VK_RIGHT, nearest(-std::cos(a), -std::sin(a))},
                                  std::pair{VK_LEFT, nearest(std::cos(a), std::sin(a))}}) {
      Editor().camera.yaw = yaw;
      // The focus goes back to the middle before each key, so steps do not add up and reach an
      // edge.
      Editor().focusColumn = 8;
      Editor().focusRow = 8;
      Key(key);
      ASSERT_EQ(Editor().focusColumn - 8, direction.first) << "key " << key;
      ASSERT_EQ(Editor().focusRow - 8, direction.second) << "key " << key;
    }
  }
}

TEST_F(KeyboardTest, ArrowsWrapAtTheGridEdges) {
  Editor().camera.yaw = 10.0f;  // sector 1
  struct Wrap {
    int32_t column, row;
    uint32_t key;
    int32_t newColumn, newRow;
  };
  // Indices run from 0 to 16 here. In this sector Left adds 1 to the column, so 16 goes to 0, and
  // Right takes 1 away, so 0 goes to 16; the other coordinate keeps its 4.
  for (const Wrap& w : {Wrap{16, 4, VK_LEFT, 0, 4}, Wrap{0, 4, VK_RIGHT, 16, 4}, Wrap{4, 0, VK_UP, 4, 16},
                        Wrap{4, 16, VK_DOWN, 4, 0}}) {
    SCOPED_TRACE(::testing::Message() << "key " << w.key);
    Editor().focusColumn = w.column;
    Editor().focusRow = w.row;
    Key(w.key);
    EXPECT_EQ(Editor().focusColumn, w.newColumn);
    EXPECT_EQ(Editor().focusRow, w.newRow);
  }
}

TEST_F(KeyboardTest, OtherKeysOnlyRepaint) {
  Editor().camera.yaw = 200.0f;
  Editor().focusColumn = 2;
  Editor().focusRow = 3;
  // A copy, not a reference, so the comparison after the key can see a change in any sample.
  const std::vector<int32_t> samples = Editor().grid->samples;
  const int32_t before = Repaints();
  // The virtual key code of a letter is its upper-case ASCII value.
  Key('A');
  EXPECT_EQ(Editor().focusColumn, 2);
  EXPECT_EQ(Editor().focusRow, 3);
  EXPECT_EQ(Editor().grid->samples, samples);
  EXPECT_EQ(Repaints(), before + 1);
}

}  // namespace
