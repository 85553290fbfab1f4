#pragma once
// The commands whose memory grows with the grid (New, Open, Import, the filters) run out of it
// without ending the editor: the user is told, and the current grid stays as it was.

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

struct HeightGrid;

// "Not enough memory for a grid of %dx%d samples!" with the grid's size.
void ShowOutOfMemory(int64_t width, int64_t height);

// A new all-zero grid of an allowed size, made while the current one still exists, so that a
// failure costs nothing; null (the user told) when memory runs out. The view's arrays are let go
// first: they are built again for whatever grid is shown next.
std::unique_ptr<HeightGrid> MakeGridOrReport(int64_t width, int64_t height);

// Rewrites the current grid's samples in place as long work (see WindowSystem::RunLongWork); the
// view meanwhile goes on showing the grid as it was, from what it built before. When `edit` throws
// std::bad_alloc (before it changes a sample) the user is told and false returned, the grid untouched.
bool EditGridOrReport(const std::function<void(HeightGrid&)>& edit);
