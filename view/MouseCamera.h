#pragma once
// The camera and the mouse drags that turn, tilt and fly it, sampled by a 1 ms timer.

#include <cstdint>

#include "base/Vector3.h"
#include "platform/WindowSystem.h"

constexpr uint32_t kDragTimerId = 100;
constexpr uint32_t kDragTimerPeriodMs = 1;

struct ViewCamera {
  Vector3 position;    // world units
  float yaw = 0.0f;    // degrees about the vertical axis
  float pitch = 0.0f;  // degrees below the horizon
};

enum class DragButton { Left, Right };

struct MouseDrag {
  bool left = false;
  bool right = false;
  ScreenPoint anchor;  // screen pixels, where the last drag button went down
};

// A press or release of a button over `window`, which captures the mouse and owns the drag timer.
void BeginDrag(MouseDrag& drag, DragButton button, WindowHandle window);
void EndDrag(MouseDrag& drag, DragButton button);
// A tick of the drag timer: moves the camera by the cursor's travel from the anchor.
void DragTick(const MouseDrag& drag, ViewCamera& camera, WindowHandle window);
// Brings the yaw back into [0, 360) by one step only: 725 becomes 365, and 5 at the next call.
void WrapYaw(ViewCamera& camera);
