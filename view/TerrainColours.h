#pragma once
// The terrain's colours in each view mode, r g b from 0 to 1.

// Wireframe draws every outline in one grey.
constexpr float kWireframeGrey[3] = {0.75f, 0.75f, 0.75f};
// Smooth shading: red and blue follow the height, 0 at height 0 and full at 256.
constexpr double kHeightShade = 1.0 / 256.0;
// Passable: green up to 60 degrees from the horizontal, magenta where steeper.
constexpr float kPassable[3] = {0.0f, 0.75f, 0.0f};
constexpr float kSteep[3] = {1.0f, 0.0f, 1.0f};
