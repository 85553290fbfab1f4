// Start-up, the welcome box and the failures of start-up.
#include <sstream>

#include "app/MainWindow.h"
#include "app/resources/Resources.h"
#include "tests/app/ShellFixture.h"

namespace {

using ShellStartUp = ShellTest;

// Runs start-up in full, then with one step failing at a time, and checks the editor state, the
// window, the boxes and whether the loop ran. Callbacks of the scripted system look at or act on
// the editor during the welcome box and the loop, which are over when RunEditor returns. Tests
// that need a second system install it for a while, then put the fixture's own back and reset the
// editor state.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::string line;
  std::istringstream in(text);
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

TEST_F(ShellStartUp, BuildsTheDefaultStateAndWindow) {
  bool loopRan = false;
  system.whileLoopRuns = [&] { loopRan = true; };
  ASSERT_EQ(RunEditor(), 0);
  EXPECT_TRUE(loopRan);

  const EditorState& state = Editor();
  ASSERT_NE(state.grid, nullptr);
  EXPECT_EQ(state.grid->width, 17);
  EXPECT_EQ(state.grid->height, 17);
  EXPECT_EQ(state.grid->scale, 32.0f);  // not the 64 a new grid gets
  EXPECT_EQ(state.grid->samples, std::vector<int32_t>(17 * 17, 0));
  EXPECT_EQ(state.focusColumn, 0);
  EXPECT_EQ(state.focusRow, 0);
  EXPECT_TRUE(state.camera.position.Equals(Vector3(0.0, 0.0, 256.0)));
  EXPECT_EQ(state.camera.yaw, 45.0f);
  EXPECT_EQ(state.camera.pitch, 45.0f);
  EXPECT_EQ(state.viewMode, ViewMode::Wireframe);
  EXPECT_EQ(state.pendingBitmap, nullptr);
  EXPECT_FALSE(state.drag.left || state.drag.right);

  const std::optional<WindowClass> windowClass = system.RegisteredClass("ScarpWork");
  ASSERT_TRUE(windowClass.has_value());
  EXPECT_EQ(windowClass->style, 3u);
  EXPECT_EQ(windowClass->procedure, &MainWindowProc);
  EXPECT_TRUE(windowClass->crossHairCursor);

  ASSERT_NE(state.mainWindow, nullptr);
  EXPECT_EQ(system.MainWindow(), state.mainWindow);
  EXPECT_NE(state.mainMenu, nullptr);
  EXPECT_EQ(system.MainMenu(), &MainMenuTemplate());
  EXPECT_EQ(system.WindowTitle(state.mainWindow), "ScarpWork");
  const ScreenRect outer = system.GetWindowRect(state.mainWindow);
  EXPECT_EQ(outer.left, 0);
  EXPECT_EQ(outer.top, 0);
  EXPECT_EQ(outer.right, 640);
  EXPECT_EQ(outer.bottom, 480);
  EXPECT_TRUE(system.IsVisible(state.mainWindow));
  EXPECT_TRUE(system.OpenDialogs().empty());
  EXPECT_FALSE(system.Forwarded(WM_CREATE));  // the creation message stays with the editor
}

TEST_F(ShellStartUp, ShowsTheWelcomeBoxAfterTheFirstPaint) {
  bool paintedBeforeBox = false;
  system.whileMessageBoxOpen = [&](const ScriptedWindowSystem::MessageBoxCall&) {
    WindowHandle window = system.MainWindow();
    // Visible and with nothing left to draw means that the first paint is done. With a grid named
    // on the command line the window is invalid again at this point.
    paintedBeforeBox = system.IsVisible(window) && !system.IsInvalidated(window);
  };
  ASSERT_EQ(RunEditor(), 0);
  ASSERT_EQ(system.messageBoxes.size(), 1u);
  const auto& box = system.messageBoxes[0];
  EXPECT_TRUE(paintedBeforeBox);
  EXPECT_EQ(box.owner, Editor().mainWindow);
  EXPECT_EQ(box.title, "Welcome");
  EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
  EXPECT_EQ(box.text, kWelcomeText);

  const std::vector<std::string> lines = Lines(box.text);
  ASSERT_EQ(lines.size(), 6u);
  // Checked on its own because splitting into lines hides it: a final line feed would still give
  // six lines.
  EXPECT_NE(box.text.back(), '\n');
  EXPECT_EQ(lines[0], "ScarpWork 0.1 ALPHA");
  EXPECT_FALSE(lines[1].empty());
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "Use the arrow keys to move the \"focus\", and enter/shift to raise/lower.");
  EXPECT_EQ(lines[4], "");
  EXPECT_FALSE(lines[5].empty());
  EXPECT_EQ(box.text.find('@'), std::string::npos);  // no address to write to
}

TEST_F(ShellStartUp, EachFailureShowsItsMessagesAndSkipsTheLoop) {
  using Op = ScriptedWindowSystem::Operation;
  struct Case {
    Op operation;
    uint32_t code;
    std::vector<std::string> messages;
  };
  // Messages are listed in the order shown. From GetDevice on, the failure happens while the
  // window is being created, so the window's own message comes last and carries the code of the
  // step that failed.
  const Case cases[] = {
      {Op::RegisterWindowClass, 1410, {"Couldn't register window class(1410)"}},
      {Op::LoadMenu, 1812, {"Couldn't load main menu(1812)"}},
      {Op::CreateMainWindow, 8, {"Couldn't create main window(8)"}},
      // The window's creation message fails: without a message of its own when there is no device,
      // with the rendering context's message first otherwise.
      {Op::GetDevice, 6, {"Couldn't create main window(6)"}},
      {Op::ChoosePixelFormat,
       2000,
       {"Couldn't find suitable pixel format", "Couldn't create main window(2000)"}},
      {Op::SetPixelFormat, 2001, {"Couldn't set pixel format", "Couldn't create main window(2001)"}},
      {Op::CreateGlContext, 2002, {"Couldn't create OpenGL context", "Couldn't create main window(2002)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.messages.back());
    // A new system for each case, so neither the failure set nor the boxes shown carry over to the
    // next.
    RecordingWindowSystem failing;
    InstallWindowSystem(&failing);
    // Set before RunEditor, which passes through all of these steps in one call.
    failing.Fail(c.operation, c.code);
    bool loopRan = false;
    failing.whileLoopRuns = [&] { loopRan = true; };

    // A failed start-up returns 0 as well, so only the boxes and the skipped loop tell it from a
    // good one.
    EXPECT_EQ(RunEditor(), 0);
    EXPECT_FALSE(loopRan);
    EXPECT_EQ(failing.BoxTexts(), c.messages);
    for (const auto& box : failing.messageBoxes) {
      EXPECT_EQ(box.title, "Error");
      EXPECT_EQ(box.owner, nullptr);
      EXPECT_EQ(box.buttons, MessageBoxButtons::Ok);
    }
    // No handle may stay in the editor state, not even where the window had been partly created.
    EXPECT_EQ(Editor().mainWindow, nullptr);
    EXPECT_EQ(failing.MainWindow(), nullptr);
    EXPECT_EQ(failing.liveGlContexts, 0);
    // `failing` ends with this pass, so the installed pointer has to leave it first. TearDown also
    // expects the fixture's system.
    InstallWindowSystem(&system);
    ResetEditorState();  // forget the handles of the system that goes away now
  }
}

TEST_F(ShellStartUp, ExitAndClosingEndTheLoopWithStatusZero) {
  // Exit posts only the quit request: the window stays.
  system.whileLoopRuns = [&] { system.Send(system.MainWindow(), WM_COMMAND, ID_FILE_EXIT); };
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_TRUE(system.quitPosted);
  EXPECT_EQ(system.quitCode, 0);
  EXPECT_TRUE(system.IsAlive(Editor().mainWindow));

  // The first run's window is still alive and its quit is already posted, so closing is tried in a
  // system of its own.
  RecordingWindowSystem closing;
  InstallWindowSystem(&closing);
  closing.whileLoopRuns = [&] { closing.Send(closing.MainWindow(), WM_CLOSE); };
  EXPECT_EQ(RunEditor(), 0);
  EXPECT_TRUE(closing.quitPosted);
  EXPECT_EQ(closing.quitCode, 0);
  // Asked before the reset below, while the editor still holds the handle of the closed window.
  EXPECT_FALSE(closing.IsAlive(Editor().mainWindow));
  EXPECT_EQ(closing.liveGlContexts, 0);
  InstallWindowSystem(&system);
  ResetEditorState();  // forget the handles of the system that goes away now
}

}  // namespace
