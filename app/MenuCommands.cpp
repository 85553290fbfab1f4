#include "app/MenuCommands.h"

#include <memory>

#include "app/EditorState.h"
#include "app/GridDialog.h"
#include "app/ShowError.h"
#include "app/commands/ExportCommand.h"
#include "app/commands/FilterCommands.h"
#include "app/commands/GridCommands.h"
#include "app/commands/GridMemory.h"
#include "app/commands/ImportCommand.h"
#include "app/resources/Resources.h"
#include "grid/HeightGrid.h"

namespace {

// New and About: a modeless dialog owned by the main window, shown and drawn at once. `slot` keeps
// the newest one; several may be open together.
void OpenDialog(const DialogTemplate& dialog, DialogProc procedure, WindowHandle& slot, const char* failure) {
  WindowSystem& platform = Platform();
  slot = platform.CreateDialog(dialog, Editor().mainWindow, procedure);
  if (!slot) {
    ShowError(failure, platform.LastError());
    return;
  }
  platform.ShowWindow(slot);
  platform.UpdateWindow(slot);
}

uint16_t CommandId(uint32_t wParam) {
  return static_cast<uint16_t>(wParam & 0xFFFFu);
}

}  // namespace

void HandleCommand(WindowHandle, uint16_t command) {
  EditorState& state = Editor();
  switch (command) {
    case ID_FILE_NEW:
      OpenDialog(NewGridDialogTemplate(), NewGridDialogProc, state.gridDialog,
                 "Couldn't create new dialog(%u)");
      break;
    case ID_FILE_OPEN:
      OpenCommand();
      break;
    case ID_FILE_SAVE:
      SaveCommand();
      break;
    case ID_FILE_SAVEAS:
      SaveAsCommand();
      break;
    case ID_FILE_IMPORT:
      ImportCommand();
      break;
    case ID_FILE_EXPORT:
      ExportCommand();
      break;
    case ID_FILE_EXIT:
      // Only the quit request: the loop ends and the window is left as it is.
      Platform().PostQuit(0);
      break;
    case ID_VIEW_WIREFRAME:
      state.viewMode = ViewMode::Wireframe;
      break;
    case ID_VIEW_SMOOTH:
      state.viewMode = ViewMode::Smooth;
      break;
    case ID_VIEW_PASSABLE:
      state.viewMode = ViewMode::Passable;
      break;
    case ID_FILTER_SMOOTH:
      SmoothCommand();
      break;
    case ID_FILTER_SHARPEN:
      SharpenCommand();
      break;
    case ID_TOOLS_RANDOM:
      RandomCommand();
      break;
    case ID_HELP_ABOUT:
      OpenDialog(AboutBoxTemplate(), AboutBoxProc, state.aboutBox, "Couldn't create about box(%u)");
      break;
    default:
      break;
  }
  // Every command, known or not, ends with a fresh frame.
  Platform().InvalidateWindow(state.mainWindow);
}

int32_t NewGridDialogProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t) {
  if (message == WM_INITDIALOG) {
    InitGridDialog(dialog);
    return 0;  // the platform sets no keyboard focus
  }
  if (message != WM_COMMAND) return 0;

  switch (CommandId(wParam)) {
    case IDOK: {
      GridDialogValues values;
      if (ReadGridDialog(dialog, values) != GridDialogDecision::Accepted) return 1;
      // Cells to samples in 64 bits: a saturated field value plus one must not wrap.
      const int64_t columns = int64_t{values.widthCells} + 1;
      const int64_t rows = int64_t{values.heightCells} + 1;
      if (!GridSizeAllowed(columns, rows)) {
        // The dialog stays open with the values as typed, and the current grid stays.
        ShowError(kGridTooLargeMessage, static_cast<long long>(columns), static_cast<long long>(rows));
        return 1;
      }
      // Made while the current grid still exists, so that running out of memory costs nothing:
      // the dialog stays open, as for a size too large.
      std::unique_ptr<HeightGrid> grid = MakeGridOrReport(columns, rows);
      if (!grid) return 1;
      grid->scale = static_cast<float>(values.scale);
      SetCurrentGrid(std::move(grid));  // also brings the focus back inside
      Platform().DestroyWindow(dialog);
      Platform().InvalidateWindow(Editor().mainWindow);
      return 1;
    }
    case IDCANCEL:  // the Cancel button and the close box
      Platform().DestroyWindow(dialog);
      return 1;
    default:
      return 0;
  }
}

int32_t AboutBoxProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t) {
  if (message != WM_COMMAND) return 0;
  const uint16_t command = CommandId(wParam);
  // The OK button, and the close box (IDCANCEL): a box that its close box cannot close would be stuck.
  if (command == IDC_ABOUTOK || command == IDCANCEL) {
    Platform().DestroyWindow(dialog);
    return 1;
  }
  return 0;
}
