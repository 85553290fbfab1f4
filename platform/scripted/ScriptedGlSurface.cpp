// The scripted backend's paints, devices and GL contexts: each context is an OSMesa context that
// draws into the window's device memory, so a test can read back every frame it swaps.
#include "platform/scripted/ScriptedState.h"

#include <GL/gl.h>
#include <GL/osmesa.h>

#include <algorithm>

namespace {

// What a context creation reports when the window never got a pixel format (the code Windows
// gives for it), so a test can tell that case from an injected failure.
constexpr uint32_t kErrorInvalidPixelFormat = 2000;

WindowRecord* LiveWindow(WindowHandle window) {
  return (window && window->alive) ? window : nullptr;
}

// The window's device, made on first use. Its memory is (re)sized when a context is made current.
DeviceRecord* DeviceOf(ScriptedWindowSystem::State& state, WindowHandle window) {
  std::unique_ptr<DeviceRecord>& device = state.devices[window];
  if (!device) {
    device = std::make_unique<DeviceRecord>();
    device->window = window;
  }
  return device.get();
}

bool IsOwnContext(const ScriptedWindowSystem::State& state, GlContextHandle context) {
  return std::any_of(state.contexts.begin(), state.contexts.end(),
                     [context](const std::unique_ptr<GlContextRecord>& own) { return own.get() == context; });
}

}  // namespace

GlContextRecord::~GlContextRecord() {
  if (deleted || !osmesaContext) return;
  OSMesaContext context = static_cast<OSMesaContext>(osmesaContext);
  // Mesa must not keep a destroyed context current on this thread.
  if (OSMesaGetCurrentContext() == context) OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
  OSMesaDestroyContext(context);
}

DeviceHandle ScriptedWindowSystem::BeginPaint(WindowHandle window) {
  ++paintsBegun;
  WindowRecord* record = LiveWindow(window);
  if (!record) return nullptr;
  record->invalidated = false;  // a paint validates the whole client area
  return DeviceOf(*state_, window);
}

void ScriptedWindowSystem::EndPaint(WindowHandle) {
  ++paintsEnded;
}

DeviceHandle ScriptedWindowSystem::GetDevice(WindowHandle window) {
  if (Failing(Operation::GetDevice)) return nullptr;
  if (!LiveWindow(window)) return nullptr;
  return DeviceOf(*state_, window);
}

void ScriptedWindowSystem::ReleaseDevice(WindowHandle, DeviceHandle) {}

int32_t ScriptedWindowSystem::ChoosePixelFormat(DeviceHandle device, const PixelFormatRequest&) {
  if (Failing(Operation::ChoosePixelFormat) || !device) return 0;
  // One format, RGBA8 with a 16-bit depth buffer: the closest OSMesa has to the 5-6-5 request.
  return 1;
}

bool ScriptedWindowSystem::SetPixelFormat(DeviceHandle device, int32_t format, const PixelFormatRequest&) {
  if (Failing(Operation::SetPixelFormat)) return false;
  if (!device || format != 1 || !LiveWindow(device->window)) return false;
  device->window->hasPixelFormat = true;
  return true;
}

GlContextHandle ScriptedWindowSystem::CreateGlContext(DeviceHandle device) {
  if (Failing(Operation::CreateGlContext)) return nullptr;
  if (!device || !LiveWindow(device->window) || !device->window->hasPixelFormat) {
    state_->lastError = kErrorInvalidPixelFormat;
    return nullptr;
  }
  OSMesaContext osmesa = OSMesaCreateContextExt(OSMESA_RGBA, 16, 0, 0, nullptr);
  if (!osmesa) {
    state_->lastError = kErrorInvalidPixelFormat;
    return nullptr;
  }
  auto record = std::make_unique<GlContextRecord>();
  record->osmesaContext = osmesa;
  state_->contexts.push_back(std::move(record));
  ++liveGlContexts;
  return state_->contexts.back().get();
}

bool ScriptedWindowSystem::MakeGlContextCurrent(DeviceHandle device, GlContextHandle context) {
  if (Failing(Operation::MakeGlContextCurrent)) return false;
  if (!device || !context || context->deleted || !IsOwnContext(*state_, context)) return false;
  WindowRecord* window = LiveWindow(device->window);
  if (!window) return false;
  // The buffer follows the client size. OSMesa refuses an empty buffer, so a minimised (0 x 0)
  // window draws into one pixel; its viewport, set from WM_SIZE, is then empty anyway.
  device->width = std::max(window->clientWidth, 1);
  device->height = std::max(window->clientHeight, 1);
  device->pixels.resize(static_cast<size_t>(device->width) * static_cast<size_t>(device->height) * 4);
  // Mesa sets the viewport to the buffer only the first time a context is made current; later
  // size changes reach it through glViewport, as on a window system's own surfaces.
  if (!OSMesaMakeCurrent(static_cast<OSMesaContext>(context->osmesaContext), device->pixels.data(),
                         GL_UNSIGNED_BYTE, device->width, device->height)) {
    return false;
  }
  currentGlContext = context;
  return true;
}

bool ScriptedWindowSystem::SwapFrameBuffers(DeviceHandle device) {
  if (Failing(Operation::SwapFrameBuffers)) return false;
  if (!device || device->pixels.empty()) return false;
  glFinish();  // the software rasteriser may still be writing the buffer
  // OSMesa stores rows bottom first (Y up), the order GL reads them.
  lastFrame = device->pixels;
  lastFrameWidth = device->width;
  lastFrameHeight = device->height;
  ++framesSwapped;
  return true;
}

void ScriptedWindowSystem::DeleteGlContext(GlContextHandle context) {
  if (!context || context->deleted || !IsOwnContext(*state_, context)) return;
  OSMesaContext osmesa = static_cast<OSMesaContext>(context->osmesaContext);
  if (currentGlContext == context || OSMesaGetCurrentContext() == osmesa) {
    OSMesaMakeCurrent(nullptr, nullptr, 0, 0, 0);
    currentGlContext = nullptr;
  }
  OSMesaDestroyContext(osmesa);
  context->osmesaContext = nullptr;
  context->deleted = true;
  --liveGlContexts;
}

uint32_t ScriptedWindowSystem::FramePixel(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= lastFrameWidth || y >= lastFrameHeight) return 0;
  const uint8_t* p = lastFrame.data() + (static_cast<size_t>(y) * lastFrameWidth + x) * 4;
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | uint32_t{p[3]};
}
