#include "view/MouseCamera.h"

#include "base/Matrix4.h"

namespace {

constexpr float kTurnDegreesPerPixel = 0.125f;  // yaw and pitch
constexpr double kTravelPerPixel = 0.5;         // world units
constexpr float kRadiansPerDegree = 0.017453292f;

bool& FlagOf(MouseDrag& drag, DragButton button) {
  return button == DragButton::Left ? drag.left : drag.right;
}

// The angle the tick's rotation is built from, from the yaw as it stands now.
float TickAngle(float yaw) {
  return -(yaw * kRadiansPerDegree);
}

}  // namespace

void BeginDrag(MouseDrag& drag, DragButton button, WindowHandle window) {
  WindowSystem& platform = Platform();
  drag.anchor = platform.GetCursorPos();
  platform.SetCapture(window);
  bool& dragging = FlagOf(drag, button);
  // One hide per held button, so the releases bring the display count back exactly; a second
  // press of a button already held (its release lost) must not leave the cursor hidden for good.
  if (!dragging) platform.ShowCursor(false);
  dragging = true;
  platform.SetTimer(window, kDragTimerId, kDragTimerPeriodMs);
}

void EndDrag(MouseDrag& drag, DragButton button) {
  bool& dragging = FlagOf(drag, button);
  // A release without its press (the button went down elsewhere) has no hide to undo; showing
  // anyway would leave the cursor visible through the next drag.
  if (dragging) Platform().ShowCursor(true);
  dragging = false;
  // The timer and the capture stay until the next tick finds no button held.
}

void DragTick(const MouseDrag& drag, ViewCamera& camera, WindowHandle window) {
  WindowSystem& platform = Platform();

  // Carries a movement from the camera's frame into world coordinates (see Matrix4::SetZRotation).
  Matrix4 toWorld;
  toWorld.SetIdentity();

  const ScreenPoint cursor = platform.GetCursorPos();
  const int32_t dx = cursor.x - drag.anchor.x;  // > 0: the mouse moved right
  const int32_t dy = cursor.y - drag.anchor.y;  // > 0: the mouse moved down

  if (drag.left && !drag.right) {
    // Turn, then travel along the new level viewing direction (mouse up goes forward).
    camera.yaw = camera.yaw - kTurnDegreesPerPixel * static_cast<float>(dx);
    toWorld.SetZRotation(TickAngle(camera.yaw));
    camera.position.Add(Vector3(kTravelPerPixel * dy, 0.0, 0.0).Transform(toWorld));
    platform.InvalidateWindow(window);
  } else if (!drag.left && drag.right) {
    // Turn and tilt; the pitch is never limited and the yaw is wrapped by the next paint.
    camera.yaw = camera.yaw - kTurnDegreesPerPixel * static_cast<float>(dx);
    camera.pitch = camera.pitch - (-kTurnDegreesPerPixel) * static_cast<float>(dy);
    platform.InvalidateWindow(window);
  } else if (drag.left && drag.right) {
    // Slide: up and down with the mouse's vertical travel, sideways with its horizontal travel.
    toWorld.SetZRotation(TickAngle(camera.yaw));
    camera.position.Add(Vector3(0.0, 0.0, -(kTravelPerPixel * dy)).Transform(toWorld));
    camera.position.Add(Vector3(0.0, kTravelPerPixel * dx, 0.0).Transform(toWorld));
    platform.InvalidateWindow(window);
  } else {
    // The last button went up since the previous tick: the drag ends here.
    platform.KillTimer(window, kDragTimerId);
    platform.ReleaseCapture();
  }

  // The motion is always measured from the anchor, so the hidden cursor never reaches a screen edge.
  platform.SetCursorPos(drag.anchor);
}

void WrapYaw(ViewCamera& camera) {
  if (camera.yaw >= 360.0f) {
    camera.yaw = camera.yaw - 360.0f;
  } else if (camera.yaw < 0.0f) {
    camera.yaw = camera.yaw + 360.0f;
  }
}
