#include "app/MainWindow.h"

#include "app/EditorState.h"
#include "app/KeyboardEditing.h"
#include "app/MenuCommands.h"
#include "app/ShowError.h"
#include "view/MouseCamera.h"
#include "view/RenderContext.h"

namespace {

// WM_CREATE: -1 makes the window's creation fail.
int32_t CreateContext(WindowHandle window) {
  switch (CreateRenderContext(window, Editor().renderContext)) {
    case ContextCreation::Made:
      return 0;
    case ContextCreation::NoDevice:
      break;  // no message of its own
    case ContextCreation::NoPixelFormat:
      ShowError("Couldn't find suitable pixel format");
      break;
    case ContextCreation::PixelFormatNotSet:
      ShowError("Couldn't set pixel format");
      break;
    case ContextCreation::NoContext:
      ShowError("Couldn't create OpenGL context");
      break;
  }
  return -1;
}

void Paint(WindowHandle window) {
  EditorState& state = Editor();
  // The keyboard reads the yaw as this leaves it.
  WrapYaw(state.camera);
  WindowSystem& platform = Platform();
  DeviceHandle device = platform.BeginPaint(window);
  if (!MakeContextCurrent(state.renderContext, device)) {
    // Destroying the window runs its WM_DESTROY at once (context deleted, quit posted); the
    // message comes after, so the editor is already on its way out when the user reads it.
    platform.DestroyWindow(state.mainWindow);
    ShowError("wglMakeCurrent failed!");
    platform.EndPaint(window);
    return;
  }
  const ViewScene scene = MainWindowScene();
  DrawFrame(scene, [&] { DrawTerrainBlocks(scene, state.terrainCache); });
  if (!PresentFrame(device)) {
    ShowError("SwapBuffers failed(%u)", platform.LastError());
    platform.PostQuit(0);
  }
  platform.EndPaint(window);
}

}  // namespace

ViewScene MainWindowScene() {
  const EditorState& state = Editor();
  return {state.mainWindow, state.grid.get(),   state.focusColumn,   state.focusRow,       state.camera,
          state.viewMode,   state.gridRevision, state.samplesInWork, state.heldFocusHeight};
}

int32_t MainWindowProc(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  EditorState& state = Editor();
  switch (message) {
    case WM_CREATE:
      // The default procedure never sees this message.
      return CreateContext(window);
    case WM_DESTROY:
      DeleteRenderContext(state.renderContext);
      Platform().PostQuit(0);
      break;
    case WM_SIZE:
      ResizeViewport(state.renderContext, lParam);
      break;
    case WM_PAINT:
      Paint(window);
      break;
    case WM_KEYDOWN:
      HandleKeyDown(wParam);
      break;
    case WM_COMMAND:
      // The identifier is the low word; the high word (where the command came from) is not looked at.
      HandleCommand(window, static_cast<uint16_t>(wParam & 0xFFFFu));
      break;
    case WM_TIMER:
      if (wParam == kDragTimerId) DragTick(state.drag, state.camera, state.mainWindow);
      break;
    case WM_LBUTTONDOWN:
      BeginDrag(state.drag, DragButton::Left, state.mainWindow);
      break;
    case WM_RBUTTONDOWN:
      BeginDrag(state.drag, DragButton::Right, state.mainWindow);
      break;
    case WM_LBUTTONUP:
      EndDrag(state.drag, DragButton::Left);
      break;
    case WM_RBUTTONUP:
      EndDrag(state.drag, DragButton::Right);
      break;
    default:
      break;
  }
  // Handled or not, the message goes on to the default procedure: that is how WM_CLOSE destroys the window.
  return Platform().DefaultWindowProc(window, message, wParam, lParam);
}
