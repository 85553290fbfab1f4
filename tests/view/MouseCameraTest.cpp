// The mouse camera: the drag ticks of each button mode, the anchor, the cursor and the drag's end.
#include "tests/view/ViewFixture.h"

namespace {

constexpr double kPi = std::numbers::pi;
constexpr ScreenPoint kAnchor{300, 200};

class CameraDrag : public ViewTest {
 protected:
  void SetUp() override {
    ViewTest::SetUp();
    main = OpenWindow();
    ASSERT_NE(main, nullptr);
    system.cursor = kAnchor;
  }
  void Press(uint32_t message) { system.Send(main, message); }
  // The mouse moves by (dx, dy) since the last tick, then the timer ticks once.
  void MoveAndTick(int32_t dx, int32_t dy) {
    system.cursor = {system.cursor.x + dx, system.cursor.y + dy};
    system.TickTimers();
  }
  int32_t Repaints() const { return system.InvalidateCount(main); }

  WindowHandle main = nullptr;
};

TEST_F(CameraDrag, PressTakesTheAnchorCapturesHidesAndStartsTheTimer) {
  Press(WM_LBUTTONDOWN);
  EXPECT_TRUE(Editor().drag.left);
  EXPECT_FALSE(Editor().drag.right);
  EXPECT_EQ(Editor().drag.anchor.x, kAnchor.x);
  EXPECT_EQ(Editor().drag.anchor.y, kAnchor.y);
  EXPECT_EQ(system.capture, main);
  EXPECT_EQ(system.cursorCount, -1);
  EXPECT_TRUE(system.TimerRunning(main, 100));
  EXPECT_EQ(system.TimerPeriod(main, 100), 1u);
}

TEST_F(CameraDrag, LeftTurnsThenTravelsAlongTheNewHeading) {
  Press(WM_LBUTTONDOWN);
  const int32_t before = Repaints();
  MoveAndTick(8, -10);  // 8 right, 10 up

  EXPECT_EQ(Editor().camera.yaw, 44.0f);
  EXPECT_EQ(Editor().camera.pitch, 45.0f);
  // Five units forward along the level viewing direction (sin 44, -cos 44).
  const Vector3& camera = Editor().camera.position;
  EXPECT_NEAR(camera.x, 5.0 * std::sin(44.0 * kPi / 180.0), 1e-5);
  EXPECT_NEAR(camera.y, -5.0 * std::cos(44.0 * kPi / 180.0), 1e-5);
  EXPECT_EQ(camera.z, 256.0);
  EXPECT_EQ(Repaints(), before + 1);
  EXPECT_EQ(system.cursor.x, kAnchor.x);  // put back at the anchor
  EXPECT_EQ(system.cursor.y, kAnchor.y);
}

TEST_F(CameraDrag, RightTurnsAndTiltsWithoutMoving) {
  Press(WM_RBUTTONDOWN);
  MoveAndTick(80, 16);
  EXPECT_EQ(Editor().camera.yaw, 35.0f);
  EXPECT_EQ(Editor().camera.pitch, 47.0f);
  EXPECT_EQ(Editor().camera.position.x, 0.0);
  EXPECT_EQ(Editor().camera.position.y, 0.0);
  EXPECT_EQ(Editor().camera.position.z, 256.0);

  // Far enough down, the pitch passes 90 and keeps going; a turn right from 0 goes negative.
  Editor().camera.yaw = 0.0f;
  MoveAndTick(8, 400);
  EXPECT_EQ(Editor().camera.pitch, 97.0f);
  EXPECT_EQ(Editor().camera.yaw, -1.0f);
}

TEST_F(CameraDrag, BothButtonsSlideSidewaysAndUp) {
  Press(WM_LBUTTONDOWN);
  Press(WM_RBUTTONDOWN);
  MoveAndTick(10, -10);  // 10 right, 10 up
  EXPECT_EQ(Editor().camera.yaw, 45.0f);
  EXPECT_EQ(Editor().camera.pitch, 45.0f);
  // Five to the screen's right, (-cos 45, -sin 45), and five up.
  const Vector3& camera = Editor().camera.position;
  EXPECT_NEAR(camera.x, -5.0 * std::cos(kPi / 4.0), 1e-5);
  EXPECT_NEAR(camera.y, -5.0 * std::sin(kPi / 4.0), 1e-5);
  EXPECT_NEAR(camera.z, 261.0, 1e-6);
  EXPECT_EQ(system.cursorCount, -2);  // one hide per held button
}

TEST_F(CameraDrag, AtRestEveryTickRepaintsAndMovesNothing) {
  Press(WM_LBUTTONDOWN);
  const int32_t before = Repaints();
  for (int32_t i = 0; i < 3; ++i) system.TickTimers();
  EXPECT_EQ(Repaints(), before + 3);
  EXPECT_EQ(Editor().camera.yaw, 45.0f);
  EXPECT_EQ(Editor().camera.position.x, 0.0);
  EXPECT_EQ(Editor().camera.position.y, 0.0);
  EXPECT_EQ(Editor().camera.position.z, 256.0);
}

TEST_F(CameraDrag, ASecondPressMovesTheAnchorAndReleasingOneKeepsTheOther) {
  Press(WM_LBUTTONDOWN);
  system.cursor = {320, 210};
  Press(WM_RBUTTONDOWN);
  EXPECT_EQ(Editor().drag.anchor.x, 320);
  EXPECT_EQ(Editor().drag.anchor.y, 210);

  Press(WM_LBUTTONUP);
  EXPECT_FALSE(Editor().drag.left);
  EXPECT_EQ(system.cursorCount, -1);
  MoveAndTick(-16, 8);  // now a right drag: turn and tilt, no travel
  EXPECT_EQ(Editor().camera.yaw, 47.0f);
  EXPECT_EQ(Editor().camera.pitch, 46.0f);
  EXPECT_EQ(Editor().camera.position.x, 0.0);
  EXPECT_EQ(Editor().camera.position.z, 256.0);
  EXPECT_TRUE(system.TimerRunning(main, 100));
}

TEST_F(CameraDrag, AfterTheLastReleaseTheNextTickEndsTheDrag) {
  Press(WM_RBUTTONDOWN);
  MoveAndTick(4, 4);
  system.cursor = {350, 260};  // moved after the tick, then released
  Press(WM_RBUTTONUP);
  // Ending: the cursor shows at once; timer and capture remain until the next tick.
  EXPECT_EQ(system.cursorCount, 0);
  EXPECT_TRUE(system.TimerRunning(main, 100));
  EXPECT_EQ(system.capture, main);

  const int32_t before = Repaints();
  const float yaw = Editor().camera.yaw;
  system.TickTimers();
  EXPECT_FALSE(system.TimerRunning(main, 100));
  EXPECT_EQ(system.capture, nullptr);
  EXPECT_EQ(system.cursor.x, kAnchor.x);  // back where the press happened
  EXPECT_EQ(system.cursor.y, kAnchor.y);
  EXPECT_EQ(Editor().camera.yaw, yaw);  // the motion after the last tick is dropped
  EXPECT_EQ(Repaints(), before);
  EXPECT_EQ(system.TickTimers(), 0);
}

TEST_F(CameraDrag, UnmatchedPressesAndReleasesKeepTheCursorCountBalanced) {
  // A release whose press went elsewhere, and a repeated press of a held button.
  Press(WM_LBUTTONUP);
  EXPECT_EQ(system.cursorCount, 0);
  Press(WM_LBUTTONDOWN);
  Press(WM_LBUTTONDOWN);
  EXPECT_EQ(system.cursorCount, -1);
  Press(WM_LBUTTONUP);
  EXPECT_EQ(system.cursorCount, 0);
}

}  // namespace
