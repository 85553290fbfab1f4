// The rendering context: its creation and failures, deletion, the failures at a paint, the viewport.
#include "tests/view/ViewFixture.h"

namespace {

using Operation = ScriptedWindowSystem::Operation;

// Adds nothing to ViewTest; it only gives these tests a suite name of their own.
class ViewContext : public ViewTest {};

// Creating the window and making the context current are separate steps: one live context exists
// after OpenWindow, but none is current until Paint, which also swaps the first frame.
TEST_F(ViewContext, CreationGivesAContextThatIsNotYetCurrent) {
  WindowHandle window = OpenWindow();
  ASSERT_NE(window, nullptr);
  EXPECT_NE(Editor().renderContext.context, nullptr);
  EXPECT_EQ(system.liveGlContexts, 1);
  EXPECT_EQ(system.currentGlContext, nullptr);  // the first paint makes it current
  EXPECT_TRUE(system.messageBoxes.empty());

  Paint();
  EXPECT_EQ(system.currentGlContext, Editor().renderContext.context);
  EXPECT_EQ(system.framesSwapped, 1);
}

// One scripted failure during window creation and the exact text the user should see for it.
struct CreationFailure {
  Operation operation;
  const char* message;  // null: none is shown
};

// GoogleTest finds this overload by argument lookup and uses it to describe the parameter when a
// case fails.
void PrintTo(const CreationFailure& c, std::ostream* out) {
  *out << "operation " << static_cast<int>(c.operation) << (c.message ? " shows a message" : " shows none");
}

class ViewContextCreationFailure : public ViewTest, public ::testing::WithParamInterface<CreationFailure> {};

// Each case breaks one step of creation. Whichever step fails, OpenWindow must return null, the
// editor must hold no context and none may stay alive in the window system.
TEST_P(ViewContextCreationFailure, ShowsItsMessageAndTheWindowIsNotMade) {
  system.Fail(GetParam().operation, 87);
  EXPECT_EQ(OpenWindow(), nullptr);
  EXPECT_EQ(Editor().renderContext.context, nullptr);
  EXPECT_EQ(system.liveGlContexts, 0);
  if (GetParam().message) {
    ASSERT_EQ(system.messageBoxes.size(), 1u);
    EXPECT_EQ(system.messageBoxes[0].text, GetParam().message);
    EXPECT_EQ(system.messageBoxes[0].title, "Error");
    EXPECT_EQ(system.messageBoxes[0].owner, nullptr);
  } else {
    EXPECT_TRUE(system.messageBoxes.empty());
  }
}

// The texts are compared in full, so a changed wording in the program needs the same change here.
// GetDevice is the one step that fails silently.
INSTANTIATE_TEST_SUITE_P(
    ViewEachStep, ViewContextCreationFailure,
    ::testing::Values(CreationFailure{Operation::GetDevice, nullptr},
                      CreationFailure{Operation::ChoosePixelFormat, "Couldn't find suitable pixel format"},
                      CreationFailure{Operation::SetPixelFormat, "Couldn't set pixel format"},
                      CreationFailure{Operation::CreateGlContext, "Couldn't create OpenGL context"}));

TEST_F(ViewContext, DestroyingTheWindowDeletesTheContextWithOrWithoutAPaint) {
  for (bool painted : {false, true}) {
    SCOPED_TRACE(painted ? "after a paint" : "before any paint");
    // The first pass leaves this flag true; without the reset the second pass could not tell
    // whether its own window posted the quit.
    system.quitPosted = false;
    WindowHandle window = OpenWindow();
    ASSERT_NE(window, nullptr);
    if (painted) Paint();
    system.DestroyWindow(window);
    EXPECT_EQ(Editor().renderContext.context, nullptr);
    EXPECT_EQ(system.liveGlContexts, 0);
    EXPECT_EQ(system.currentGlContext, nullptr);
    EXPECT_TRUE(system.quitPosted);
  }
}

TEST_F(ViewContext, MakeCurrentFailureDestroysTheWindowBeforeTheMessage) {
  WindowHandle window = OpenWindow();
  system.Fail(Operation::MakeGlContextCurrent, 6);
  // These three start at values opposite to or outside the expected ones, so the checks below fail
  // if the message box never opens and the callback never runs.
  bool aliveWhileShown = true;
  bool quitWhileShown = false;
  int32_t contextsWhileShown = -1;
  system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall&) {
    aliveWhileShown = system.IsAlive(window);
    quitWhileShown = system.quitPosted;
    contextsWhileShown = system.liveGlContexts;
  };

  system.InvalidateWindow(window);
  system.PumpPaints();

  ASSERT_EQ(system.messageBoxes.size(), 1u);
  EXPECT_EQ(system.messageBoxes[0].text, "wglMakeCurrent failed!");
  EXPECT_EQ(system.messageBoxes[0].title, "Error");
  EXPECT_FALSE(aliveWhileShown);
  EXPECT_TRUE(quitWhileShown);
  EXPECT_EQ(contextsWhileShown, 0);
  EXPECT_EQ(system.quitCode, 0);
  EXPECT_EQ(system.framesSwapped, 0);  // nothing drawn
  EXPECT_EQ(system.paintsBegun, 1);
  // The paint that was begun must still be ended, although the window is destroyed in the middle
  // of it.
  EXPECT_EQ(system.paintsEnded, 1);
}

TEST_F(ViewContext, SwapFailureShowsTheCodeAndPostsQuitButEndsThePaint) {
  WindowHandle window = OpenWindow();
  system.Fail(Operation::SwapFrameBuffers, 1450);
  // Starts true so that the check for false proves the callback ran.
  bool quitWhileShown = true;
  system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall&) {
    quitWhileShown = system.quitPosted;
  };

  Paint();

  ASSERT_EQ(system.messageBoxes.size(), 1u);
  // The number in the text is the error code given to Fail above.
  EXPECT_EQ(system.messageBoxes[0].text, "SwapBuffers failed(1450)");
  EXPECT_FALSE(quitWhileShown);  // the message first, then the quit request
  EXPECT_TRUE(system.quitPosted);
  EXPECT_EQ(system.quitCode, 0);
  EXPECT_EQ(system.paintsEnded, 1);
  // Unlike a failed make-current, a failed swap leaves the window alive and only asks the program
  // to quit.
  EXPECT_TRUE(system.IsAlive(window));
}

// A flat grid wide enough to fill every pixel of the view, seen from straight above.
void FillTheViewWithGreen() {
  // Eight cells of 256 span 2048 units each way, from -1152 to 896. With a 4:3 window the camera,
  // 100 above the surface, sees about 200 by 150 units around (-100, -100), so the grid's edges
  // stay far outside the view.
  auto grid = HeightGrid::Create(9, 9);
  grid->scale = 256.0f;
  SetCurrentGrid(std::move(grid));
  Editor().viewMode = ViewMode::Smooth;
  Editor().camera.position = Vector3(-100.0, -100.0, 132.0);  // 100 above the drawn surface
  Editor().camera.pitch = 90.0f;
  Editor().camera.yaw = 180.0f;
}

TEST_F(ViewContext, SizeBeforeTheFirstPaintStillGivesAFullFirstFrame) {
  FillTheViewWithGreen();
  WindowHandle window = OpenWindow();
  system.Resize(window, {0, 0, 320, 240}, 320, 240);  // no context is current yet
  Paint();
  ASSERT_EQ(system.lastFrameWidth, 320);
  ASSERT_EQ(system.lastFrameHeight, 240);
  // The four corners and the centre: a viewport smaller than the frame or shifted within it would
  // leave at least one corner without green.
  for (auto [x, y] : {std::pair{0, 0}, {319, 0}, {0, 239}, {319, 239}, {160, 120}}) {
    SCOPED_TRACE(::testing::Message() << "pixel " << x << ", " << y);
    EXPECT_EQ(PixelAt(x, y), kGreen);
  }
}

TEST_F(ViewContext, SizeChangesAfterTheFirstPaintMoveTheViewport) {
  UseGrid(3, 3, 32.0f, 0);
  LookStraightDown(-16.1, -16.1, 96.0);
  WindowHandle window = OpenWindow();
  Paint();
  // Kept for the exact comparison after the window is restored.
  const std::vector<uint8_t> fullFrame = system.lastFrame;

  // Half the size, same shape: the grid line x = -16 lands at the middle column of the smaller frame.
  system.Resize(window, {0, 0, 320, 240}, 320, 240);
  Paint();
  ASSERT_EQ(system.lastFrameWidth, 320);
  double x, y, z;
  DrawnPoint(1, 1, 0, x, y, z);
  // The point (-16, -26) is taken 10 units off the crossing at y = -16, so only the vertical line
  // can light it. At 2.5 pixels per unit, the camera's offset of 0.1 puts it at column 160.25,
  // still pixel 160.
  const ScreenSpot line = Project(x, y - 10.0, z, 320, 240, 320, 240);
  EXPECT_EQ(PixelAt(line), kGrey) << line.x << ", " << line.y;

  // Minimised (0 x 0), then restored: the full-size picture comes back exactly.
  system.Resize(window, {0, 0, 640, 480}, 0, 0);
  Paint();
  EXPECT_EQ(PixelAt(0, 0), kBlack);
  system.Resize(window, {0, 0, 640, 480}, 640, 480);
  Paint();
  EXPECT_TRUE(system.lastFrame == fullFrame);
}

}  // namespace
