#pragma once
// The main window's OpenGL rendering context: made at window creation, current at each paint.

#include <cstdint>

#include "platform/WindowSystem.h"

// Sets the pixel format and creates the context (stored in EditorState::glContext); false with its
// message shown on failure.
bool CreateRenderContext(WindowHandle window);
void DeleteRenderContext();
// False (after destroying the main window and showing "wglMakeCurrent failed!") when it fails.
bool MakeContextCurrent(DeviceHandle device);
// Shows the frame; a failure shows "SwapBuffers failed(%u)" and posts the quit request.
// With SCARPWORK_FRAME_COUNTER naming a file in the environment, every frame shown also writes the
// count of frames shown so far over that file's first line, for the benchmarks to read.
void PresentFrame(DeviceHandle device);
// The frames shown so far.
uint64_t FramesPresented();
// WM_SIZE: the viewport becomes the client area (width in the low 16 bits of lParam, height high).
void ResizeViewport(int32_t lParam);
