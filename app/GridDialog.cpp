#include "app/GridDialog.h"

#include <cstdint>
#include <string>

#include "app/DialogNumber.h"
#include "app/ShowError.h"
#include "app/resources/Resources.h"

namespace {

// The fields hold at most 31 characters (a 32-byte buffer with its terminator).
constexpr size_t kFieldChars = 31;
// Larger than this on either side needs the user's Yes.
constexpr int32_t kRecommendedCells = 32;

int32_t ReadField(WindowHandle dialog, int32_t item) {
  return ReadDialogInteger(Platform().GetDialogItemText(dialog, item, kFieldChars));
}

}  // namespace

void InitGridDialog(WindowHandle dialog) {
  // The same grid as the one made at start-up: 16 x 16 cells (17 x 17 samples), scale 32.
  Platform().SetDialogItemText(dialog, IDC_GRIDSCALE, "32");
  Platform().SetDialogItemText(dialog, IDC_GRIDWIDTH, "16");
  Platform().SetDialogItemText(dialog, IDC_GRIDHEIGHT, "16");
}

GridDialogDecision ReadGridDialog(WindowHandle dialog, GridDialogValues& values) {
  values.widthCells = ReadField(dialog, IDC_GRIDWIDTH);
  values.heightCells = ReadField(dialog, IDC_GRIDHEIGHT);
  values.scale = ReadField(dialog, IDC_GRIDSCALE);

  if (values.widthCells < 1 || values.heightCells < 1 || values.scale < 1) {
    // Closed first, so the message stands alone.
    Platform().DestroyWindow(dialog);
    ShowError("Invalid width, height or scale");
    return GridDialogDecision::Invalid;
  }
  if (values.widthCells > kRecommendedCells || values.heightCells > kRecommendedCells) {
    // Owned by the dialog: only the dialog waits for the answer.
    const int32_t answer = Platform().MessageBox(
        dialog, "It is not recommended that you create heightmaps larger than 32x32.  Continue?",
        "Confirmation", MessageBoxButtons::YesNo);
    if (answer != IDYES) return GridDialogDecision::Declined;
  }
  return GridDialogDecision::Accepted;
}
