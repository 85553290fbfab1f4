#pragma once
// The main window's OpenGL rendering context: made at window creation, current at each paint.
// Failures are returned; telling the user of them is the caller's.

#include <cstdint>

#include "platform/WindowSystem.h"

struct RenderContext {
  GlContextHandle context = nullptr;
  // Set when the context is first made current; until then no context is current and a WM_SIZE
  // leaves the viewport to GL, which sizes it to the window when first made current.
  bool madeCurrent = false;
};

enum class ContextCreation { Made, NoDevice, NoPixelFormat, PixelFormatNotSet, NoContext };

// Sets the pixel format of the window's device and creates the context; on failure `context` holds none.
ContextCreation CreateRenderContext(WindowHandle window, RenderContext& context);
void DeleteRenderContext(RenderContext& context);
bool MakeContextCurrent(RenderContext& context, DeviceHandle device);
// Shows the frame; false when the window system could not (its LastError says why).
// With SCARPWORK_FRAME_COUNTER naming a file in the environment, every frame shown also writes the
// count of frames shown so far over that file's first line, for the benchmarks to read.
bool PresentFrame(DeviceHandle device);
// The frames shown so far.
uint64_t FramesPresented();
// WM_SIZE: the viewport becomes the client area (width in the low 16 bits of lParam, height high).
void ResizeViewport(const RenderContext& context, int32_t lParam);
