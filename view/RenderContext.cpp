#include "view/RenderContext.h"

#include <GL/gl.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>

#include "app/EditorState.h"
#include "app/ShowError.h"

bool CreateRenderContext(WindowHandle window) {
  WindowSystem& platform = Platform();
  EditorState& state = Editor();
  DeviceHandle device = platform.GetDevice(window);
  if (!device) return false;  // creation fails without a message of its own

  // 16-bit 5-6-5 colour, 16-bit depth, double buffered, drawing to the window; the platform picks
  // its closest format and the editor takes what it is given.
  const PixelFormatRequest request;
  const int32_t format = platform.ChoosePixelFormat(device, request);
  // The device goes back on every path, failures included, so a failed creation leaks nothing.
  if (format == 0) {
    platform.ReleaseDevice(window, device);
    ShowError("Couldn't find suitable pixel format");
    return false;
  }
  if (!platform.SetPixelFormat(device, format, request)) {
    platform.ReleaseDevice(window, device);
    ShowError("Couldn't set pixel format");
    return false;
  }
  state.glContext = platform.CreateGlContext(device);
  state.glContextMadeCurrent = false;
  if (!state.glContext) {
    platform.ReleaseDevice(window, device);
    ShowError("Couldn't create OpenGL context");
    return false;
  }
  // Not made current here: the first paint does that.
  platform.ReleaseDevice(window, device);
  return true;
}

void DeleteRenderContext() {
  EditorState& state = Editor();
  if (!state.glContext) return;
  // Deleting the current context first makes it not current.
  Platform().DeleteGlContext(state.glContext);
  state.glContext = nullptr;
  state.glContextMadeCurrent = false;
}

bool MakeContextCurrent(DeviceHandle device) {
  EditorState& state = Editor();
  if (Platform().MakeGlContextCurrent(device, state.glContext)) {
    state.glContextMadeCurrent = true;
    return true;
  }
  // Destroying the window runs its WM_DESTROY at once (context deleted, quit posted); the
  // message comes after, so the editor is already on its way out when the user reads it.
  Platform().DestroyWindow(state.mainWindow);
  ShowError("wglMakeCurrent failed!");
  return false;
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

void PresentFrame(DeviceHandle device) {
  WindowSystem& platform = Platform();
  if (platform.SwapFrameBuffers(device)) {
    ++framesPresented;
    WriteFrameCount();
    return;
  }
  ShowError("SwapBuffers failed(%u)", platform.LastError());
  platform.PostQuit(0);
}

void ResizeViewport(int32_t lParam) {
  // Before the first paint no context is current: GL sizes the viewport to the window when the
  // context is first made current, so the first frame still fills the client area.
  if (!Editor().glContextMadeCurrent) return;
  const uint32_t size = static_cast<uint32_t>(lParam);
  const GLsizei width = static_cast<GLsizei>(size & 0xFFFFu);
  const GLsizei height = static_cast<GLsizei>(size >> 16);
  glViewport(0, 0, width, height);
}
