#include "app/commands/ImportCommand.h"

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include "app/EditorState.h"
#include "app/GridDialog.h"
#include "app/ShowError.h"
#include "app/commands/GridCommands.h"
#include "app/commands/GridMemory.h"
#include "app/resources/Resources.h"
#include "grid/HeightGrid.h"
#include "import/IndexedBitmap.h"
#include "import/ResampleBitmap.h"

// Each import dialog owns its picture in Editor().importBitmaps, keyed by the dialog. The command
// loads into pendingBitmap and moves the picture over as soon as CreateDialog has returned the
// handle (WM_INITDIALOG comes earlier, inside CreateDialog, and needs no picture). A second Import
// while a dialog is open thus never takes the first dialog's picture, and every way a dialog ends
// releases the picture it holds.

namespace {

void ReleaseDialogBitmap(WindowHandle dialog) {
  Editor().importBitmaps.erase(dialog);
}

void AcceptImport(WindowHandle dialog) {
  GridDialogValues values;
  switch (ReadGridDialog(dialog, values)) {
    case GridDialogDecision::Invalid:
      // The dialog is closed and the message shown; its picture goes with it.
      ReleaseDialogBitmap(dialog);
      return;
    case GridDialogDecision::Declined:
      return;  // still open, picture kept, for another OK or Cancel
    case GridDialogDecision::Accepted:
      break;
  }
  // Cells to samples, in 64 bits: a typed size near the int32 limit must not wrap.
  const int64_t width = int64_t{values.widthCells} + 1;
  const int64_t height = int64_t{values.heightCells} + 1;
  if (!GridSizeAllowed(width, height)) {
    // Refused before the current grid is touched; the dialog stays open for a smaller size.
    ShowError(kGridTooLargeMessage, static_cast<long long>(width), static_cast<long long>(height));
    return;
  }
  EditorState& state = Editor();
  auto found = state.importBitmaps.find(dialog);
  if (found == state.importBitmaps.end()) {
    // A dialog without a picture has nothing to build from.
    Platform().DestroyWindow(dialog);
    return;
  }
  // Made while the current grid still exists, so that running out of memory costs nothing: the
  // dialog stays open with its picture, as for a size too large.
  std::unique_ptr<HeightGrid> grid = MakeGridOrReport(width, height);
  if (!grid) return;
  std::unique_ptr<IndexedBitmap> bitmap = std::move(found->second);
  state.importBitmaps.erase(found);
  grid->scale = static_cast<float>(values.scale);
  if (!Platform().RunLongWork([&](std::stop_token) { ResampleBitmap(*grid, *bitmap); })) return;
  bitmap.reset();
  SetCurrentGrid(std::move(grid));
  Platform().DestroyWindow(dialog);
  Platform().InvalidateWindow(state.mainWindow);
}

}  // namespace

void ImportCommand() {
  FileRequest request;
  request.title = "Import";
  request.filterDescription = "Windows BMP(*.bmp)";
  request.filterPattern = "*.bmp";
  request.initialName = "*.bmp";
  request.defaultExtension = "bmp";
  std::optional<std::string> path = RequestCommandOpenPath(request);
  if (!path) return;

  EditorState& state = Editor();
  state.pendingBitmap = std::make_unique<IndexedBitmap>();
  BitmapLoadResult loaded;
  IndexedBitmap& bitmap = *state.pendingBitmap;
  if (!Platform().RunLongWork([&](std::stop_token) { loaded = bitmap.Load(*path); })) return;
  if (!loaded.loaded) {
    // Released before the boxes: their nested loops may run another Import meanwhile.
    state.pendingBitmap.reset();
    if (!loaded.message.empty()) ShowError("%s", loaded.message.c_str());
    ShowError("Couldn't read %s!", path->c_str());
    return;
  }

  WindowHandle dialog = Platform().CreateDialog(NewGridDialogTemplate(), state.mainWindow, ImportDialogProc);
  state.gridDialog = dialog;
  if (!dialog) {
    const uint32_t error = Platform().LastError();
    state.pendingBitmap.reset();
    ShowError("Couldn't create import dialog(%u)", error);
    return;
  }
  state.importBitmaps[dialog] = std::move(state.pendingBitmap);
  Platform().ShowWindow(dialog);
  Platform().UpdateWindow(dialog);
}

int32_t ImportDialogProc(WindowHandle dialog, uint32_t message, uint32_t wParam, int32_t) {
  if (message == WM_INITDIALOG) {
    InitGridDialog(dialog);
    return 0;  // the platform does not set the keyboard focus
  }
  if (message != WM_COMMAND) return 0;
  // The command identifier is the low 16 bits; the high ones carry a control's notification code.
  switch (static_cast<int32_t>(wParam & 0xFFFF)) {
    case IDOK:
      AcceptImport(dialog);
      return 1;
    case IDCANCEL:
      ReleaseDialogBitmap(dialog);
      Platform().DestroyWindow(dialog);
      return 1;
    default:
      return 0;
  }
}
