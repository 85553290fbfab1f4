#include "app/GridDialog.h"

#include <cctype>
#include <cstdint>
#include <limits>
#include <string>

#include "app/ShowError.h"
#include "app/resources/Resources.h"

namespace {

// The fields hold at most 31 characters (a 32-byte buffer with its terminator).
constexpr size_t kFieldChars = 31;
// Larger than this on either side needs the user's Yes.
constexpr int32_t kRecommendedCells = 32;

// atoi's reading: leading blanks, an optional sign, then the leading digits; no digits read as 0.
// Where atoi would overflow (31 digits fit in a field) the value saturates at the int32 limits
// instead, so a huge number stays huge and is refused by the size checks rather than wrapping.
int32_t ReadInteger(const std::string& text) {
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr int64_t kLimit = int64_t{std::numeric_limits<int32_t>::max()} + 1;  // |INT32_MIN|
  int64_t magnitude = 0;
  for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;  // stays below int64 overflow: at most 10 * 2^31 + 9
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return magnitude > std::numeric_limits<int32_t>::max() ? std::numeric_limits<int32_t>::max()
                                                         : static_cast<int32_t>(magnitude);
}

int32_t ReadField(WindowHandle dialog, int32_t item) {
  return ReadInteger(Platform().GetDialogItemText(dialog, item, kFieldChars));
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
