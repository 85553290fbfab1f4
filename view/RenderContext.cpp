#include "view/RenderContext.h"

#include <GL/gl.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

ContextCreation CreateRenderContext(WindowHandle window, RenderContext& context) {
  WindowSystem& platform = Platform();
  DeviceHandle device = platform.GetDevice(window);
  if (!device) return ContextCreation::NoDevice;

  // 16-bit 5-6-5 colour, 16-bit depth, double buffered, drawing to the window; the platform picks
  // its closest format and the editor takes what it is given.
  const PixelFormatRequest request;
  const int32_t format = platform.ChoosePixelFormat(device, request);
  // The device goes back on every path, failures included, so a failed creation leaks nothing.
  if (format == 0) {
    platform.ReleaseDevice(window, device);
    return ContextCreation::NoPixelFormat;
  }
  if (!platform.SetPixelFormat(device, format, request)) {
    platform.ReleaseDevice(window, device);
    return ContextCreation::PixelFormatNotSet;
  }
  context.context = platform.CreateGlContext(device);
  context.madeCurrent = false;
  // Not made current here: the first paint does that.
  platform.ReleaseDevice(window, device);
  return context.context ? ContextCreation::Made : ContextCreation::NoContext;
}

void DeleteRenderContext(RenderContext& context) {
  if (!context.context) return;
  // Deleting the current context first makes it not current.
  Platform().DeleteGlContext(context.context);
  context = RenderContext{};
}

bool MakeContextCurrent(RenderContext& context, DeviceHandle device) {
  if (!Platform().MakeGlContextCurrent(device, context.context)) return false;
  context.madeCurrent = true;
  return true;
}

namespace {

uint64_t framesPresented = 0;

// The benchmarks' frame counter, opened at the first frame; none without the variable.
void WriteFrameCount() {
  static std::FILE* counter = [] {
    const char* path = std::getenv("SCARPWORK_FRAME_COUNTER");
    return path && *path ? std::fopen(path, "w") : nullptr;
  }();
  if (!counter) return;
  std::rewind(counter);
  // A fixed width, so that each count covers the one before.
  std::fprintf(counter, "%20" PRIu64 "\n", framesPresented);
  std::fflush(counter);
}

}  // namespace

uint64_t FramesPresented() {
  return framesPresented;
}

bool PresentFrame(DeviceHandle device) {
  if (!Platform().SwapFrameBuffers(device)) return false;
  ++framesPresented;
  WriteFrameCount();
  return true;
}

void ResizeViewport(const RenderContext& context, int32_t lParam) {
  // Before the first paint no context is current: GL sizes the viewport to the window when the
  // context is first made current, so the first frame still fills the client area.
  if (!context.madeCurrent) return;
  const uint32_t size = static_cast<uint32_t>(lParam);
  const GLsizei width = static_cast<GLsizei>(size & 0xFFFFu);
  const GLsizei height = static_cast<GLsizei>(size >> 16);
  glViewport(0, 0, width, height);
}
