#include "app/MainWindow.h"

#include "app/KeyboardEditing.h"
#include "app/MenuCommands.h"
#include "view/MouseCamera.h"
#include "view/RenderContext.h"
#include "view/SceneView.h"

int32_t MainWindowProc(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  switch (message) {
    case WM_CREATE:
      // -1 makes the window's creation fail. The default procedure never sees this message.
      return CreateRenderContext(window) ? 0 : -1;
    case WM_DESTROY:
      DeleteRenderContext();
      Platform().PostQuit(0);
      break;
    case WM_SIZE:
      ResizeViewport(lParam);
      break;
    case WM_PAINT:
      PaintView(window);
      break;
    case WM_KEYDOWN:
      HandleKeyDown(wParam);
      break;
    case WM_COMMAND:
      // The identifier is the low word; the high word (where the command came from) is not looked at.
      HandleCommand(window, static_cast<uint16_t>(wParam & 0xFFFFu));
      break;
    case WM_TIMER:
      if (wParam == kDragTimerId) DragTick();
      break;
    case WM_LBUTTONDOWN:
      BeginDrag(DragButton::Left);
      break;
    case WM_RBUTTONDOWN:
      BeginDrag(DragButton::Right);
      break;
    case WM_LBUTTONUP:
      EndDrag(DragButton::Left);
      break;
    case WM_RBUTTONUP:
      EndDrag(DragButton::Right);
      break;
    default:
      break;
  }
  // Handled or not, the message goes on to the default procedure: that is how WM_CLOSE destroys the window.
  return Platform().DefaultWindowProc(window, message, wParam, lParam);
}
