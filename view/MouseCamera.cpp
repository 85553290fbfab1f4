#include "view/MouseCamera.h"

#include "app/EditorState.h"
#include "base/Matrix4.h"

namespace {

constexpr float kTurnDegreesPerPixel = 0.125f;  // yaw and pitch
constexpr double kTravelPerPixel = 0.5;         // world units
constexpr float kRadiansPerDegree = 0.017453292f;

bool& FlagOf(EditorState& state, DragButton button) {
  return button == DragButton::Left ? state.leftDragging : state.rightDragging;
}

// The angle the tick's rotation is built from, from the yaw as it stands now.
float TickAngle(float yaw) {
  return -(yaw * kRadiansPerDegree);
}

}  // namespace

void BeginDrag(DragButton button) {
  EditorState& state = Editor();
  WindowSystem& platform = Platform();
  state.dragAnchor = platform.GetCursorPos();
  platform.SetCapture(state.mainWindow);
  bool& dragging = FlagOf(state, button);
  // One hide per held button, so the releases bring the display count back exactly; a second
  // press of a button already held (its release lost) must not leave the cursor hidden for good.
  if (!dragging) platform.ShowCursor(false);
  dragging = true;
  platform.SetTimer(state.mainWindow, kDragTimerId, kDragTimerPeriodMs);
}

void EndDrag(DragButton button) {
  EditorState& state = Editor();
  bool& dragging = FlagOf(state, button);
  // A release without its press (the button went down elsewhere) has no hide to undo; showing
  // anyway would leave the cursor visible through the next drag.
  if (dragging) Platform().ShowCursor(true);
  dragging = false;
  // The timer and the capture stay until the next tick finds no button held.
}

void DragTick() {
  EditorState& state = Editor();
  WindowSystem& platform = Platform();

  // Carries a movement from the camera's frame into world coordinates (see Matrix4::SetZRotation).
  Matrix4 toWorld;
  toWorld.SetIdentity();

  const ScreenPoint cursor = platform.GetCursorPos();
  const int32_t dx = cursor.x - state.dragAnchor.x;  // > 0: the mouse moved right
  const int32_t dy = cursor.y - state.dragAnchor.y;  // > 0: the mouse moved down

  if (state.leftDragging && !state.rightDragging) {
    // Turn, then travel along the new level viewing direction (mouse up goes forward).
    state.yaw = state.yaw - kTurnDegreesPerPixel * static_cast<float>(dx);
    toWorld.SetZRotation(TickAngle(state.yaw));
    state.cameraPosition.Add(Vector3(kTravelPerPixel * dy, 0.0, 0.0).Transform(toWorld));
    platform.InvalidateWindow(state.mainWindow);
  } else if (!state.leftDragging && state.rightDragging) {
    // Turn and tilt; the pitch is never limited and the yaw is wrapped by the next paint.
    state.yaw = state.yaw - kTurnDegreesPerPixel * static_cast<float>(dx);
    state.pitch = state.pitch - (-kTurnDegreesPerPixel) * static_cast<float>(dy);
    platform.InvalidateWindow(state.mainWindow);
  } else if (state.leftDragging && state.rightDragging) {
    // Slide: up and down with the mouse's vertical travel, sideways with its horizontal travel.
    toWorld.SetZRotation(TickAngle(state.yaw));
    state.cameraPosition.Add(Vector3(0.0, 0.0, -(kTravelPerPixel * dy)).Transform(toWorld));
    state.cameraPosition.Add(Vector3(0.0, kTravelPerPixel * dx, 0.0).Transform(toWorld));
    platform.InvalidateWindow(state.mainWindow);
  } else {
    // The last button went up since the previous tick: the drag ends here.
    platform.KillTimer(state.mainWindow, kDragTimerId);
    platform.ReleaseCapture();
  }

  // The motion is always measured from the anchor, so the hidden cursor never reaches a screen edge.
  platform.SetCursorPos(state.dragAnchor);
}
