#pragma once
// Tools > Filter > Smooth, Sharpen and Tools > Random on the current grid.

void SmoothCommand();
void SharpenCommand();
void RandomCommand();
