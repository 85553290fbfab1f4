#include "app/StartUp.h"

#include "app/EditorState.h"
#include "app/MainWindow.h"
#include "app/ShowError.h"
#include "app/commands/GridCommands.h"
#include "app/resources/Resources.h"
#include "platform/WindowSystem.h"

const char kWelcomeText[] =
    "ScarpWork 0.1 ALPHA\n"
    "Free software; no warranty. Use it at your own risk.\n"
    "\n"
    "Use the arrow keys to move the \"focus\", and enter/shift to raise/lower.\n"
    "\n"
    "Comments and ideas are welcome on the project's issue tracker.";

namespace {

// Every step that can fail shows one message and ends start-up; the exit status stays 0.
bool StartEditor(const std::optional<std::string>& gridPath) {
  WindowSystem& platform = Platform();
  EditorState& state = Editor();

  WindowClass windowClass;
  windowClass.className = kMainWindowClass;
  windowClass.style = 3;  // repaint all of the window when its width or height changes
  windowClass.procedure = MainWindowProc;
  windowClass.crossHairCursor = true;
  if (!platform.RegisterWindowClass(windowClass)) {
    ShowError("Couldn't register window class(%u)", platform.LastError());
    return false;
  }

  state.mainMenu = platform.LoadMenu(MainMenuTemplate());
  if (!state.mainMenu) {
    ShowError("Couldn't load main menu(%u)", platform.LastError());
    return false;
  }

  // 640 x 480 outer pixels at the screen's top-left corner, whatever the program was started with.
  // WM_CREATE sets up the rendering context before this returns; mainWindow is still null meanwhile.
  state.mainWindow =
      platform.CreateMainWindow(kMainWindowClass, "ScarpWork", ScreenRect{0, 0, 640, 480}, state.mainMenu);
  if (!state.mainWindow) {
    ShowError("Couldn't create main window(%u)", platform.LastError());
    return false;
  }

  platform.ShowWindow(state.mainWindow);
  platform.UpdateWindow(state.mainWindow);  // the first frame is drawn before the welcome box
  if (gridPath) {
    // The window is up, so a failure's message shows over it as it would after File > Open; the
    // welcome box follows, over the grid opened.
    OpenGridPath(*gridPath);
    platform.InvalidateWindow(state.mainWindow);
  }
  platform.MessageBox(state.mainWindow, kWelcomeText, "Welcome", MessageBoxButtons::Ok);
  return true;
}

}  // namespace

int32_t RunEditor(const std::optional<std::string>& gridPath) {
  ResetEditorState();
  if (StartEditor(gridPath)) Platform().RunMessageLoop();
  // The loop's exit code is always 0 too; the program's status does not depend on it.
  return 0;
}
