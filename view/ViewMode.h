#pragma once
// ViewMode: how the view draws the terrain (the View menu's choice).

#include <cstdint>

enum class ViewMode : int32_t { Wireframe = 0, Smooth = 1, Passable = 2 };
