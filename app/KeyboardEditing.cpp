#include "app/KeyboardEditing.h"

#include <cmath>
#include <cstdint>
#include <limits>

#include "app/EditorState.h"

namespace {

struct FocusStep {
  int32_t column = 0;
  int32_t row = 0;
};

// Half the grid's spacing, truncated toward zero. A spacing too large for int32 saturates, and one
// that is not a number gives no step, where a plain conversion would be undefined.
int32_t HeightStep(float scale) {
  const double half = static_cast<double>(scale) * 0.5;
  if (std::isnan(half)) return 0;
  if (half >= 2147483647.0) return std::numeric_limits<int32_t>::max();
  if (half <= -2147483648.0) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(half);
}

// Heights stay within int32: Enter at the top of the range stays there rather than wrapping round
// to the most negative height.
int32_t SaturatedHeight(int64_t value) {
  if (value > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
  if (value < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(value);
}

// The quarter turn of the yaw that decides what the arrows mean: 1 looks along -y (rows
// decreasing), 2 along +x, 3 along +y, 4 along -x; 0 when the yaw is not a number. The yaw is
// compared as it stands, possibly just outside [0, 360) between a drag step and the next paint.
// Each boundary belongs to the sector below it, as 315 belongs to 4: so 45 (the start yaw) is in
// 1, 135 in 2 and 225 in 3, and the arrows never go dead on a diagonal.
int32_t YawSector(float yaw) {
  if (yaw <= 45.0f || yaw > 315.0f) return 1;
  if (yaw > 45.0f && yaw <= 135.0f) return 2;
  if (yaw > 135.0f && yaw <= 225.0f) return 3;
  if (yaw > 225.0f && yaw <= 315.0f) return 4;
  return 0;
}

// In sector 1, Up moves to the previous row and Right to the previous column; each further sector
// turns every step a quarter turn, (a, b) to (-b, a).
FocusStep ArrowStep(uint32_t key, int32_t sector) {
  FocusStep step;
  switch (key) {
    case VK_LEFT:
      step = {1, 0};
      break;
    case VK_RIGHT:
      step = {-1, 0};
      break;
    case VK_UP:
      step = {0, -1};
      break;
    case VK_DOWN:
      step = {0, 1};
      break;
    default:
      return step;
  }
  for (int32_t turn = 1; turn < sector; ++turn) step = {-step.row, step.column};
  return step;
}

}  // namespace

void HandleKeyDown(uint32_t virtualKey) {
  EditorState& state = Editor();
  if (!state.grid) return;
  HeightGrid& grid = *state.grid;

  if (virtualKey == VK_RETURN || virtualKey == VK_SHIFT) {
    WrapFocus();  // the focus is kept inside; this only guards the write below
    int32_t& sample = grid.At(state.focusColumn, state.focusRow);
    const int64_t step = HeightStep(grid.scale);
    if (virtualKey == VK_RETURN) {
      sample = SaturatedHeight(int64_t{sample} + step);  // no upper limit but int32's own
    } else {
      sample = SaturatedHeight(int64_t{sample} - step);
      if (sample < 0) sample = 0;  // Shift never leaves a height below 0
    }
    NoteSampleChanged(state.focusColumn, state.focusRow);
    Platform().InvalidateWindow(state.mainWindow);
    return;
  }

  const int32_t sector = YawSector(state.camera.yaw);
  if (sector == 0) return;
  const FocusStep step = ArrowStep(virtualKey, sector);  // zero for keys other than the arrows
  state.focusColumn += step.column;
  state.focusRow += step.row;
  WrapFocus();
  Platform().InvalidateWindow(state.mainWindow);
}
