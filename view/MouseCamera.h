#pragma once
// The mouse camera: drags sampled by a 1 ms timer that turn, tilt and fly the camera.

#include <cstdint>

constexpr uint32_t kDragTimerId = 100;
constexpr uint32_t kDragTimerPeriodMs = 1;

enum class DragButton { Left, Right };

void BeginDrag(DragButton button);
void EndDrag(DragButton button);
void DragTick();
