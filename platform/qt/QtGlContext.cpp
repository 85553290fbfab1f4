#include "platform/qt/QtWindowSystem.h"

// Painting and the GL surface: pixel format, context, current context, buffer swap.

#include <QApplication>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QSurfaceFormat>
#include <QWindow>

#include "platform/qt/QtAddressSpace.h"
#include "platform/qt/QtMainWindow.h"

namespace {

// The surface format for a request. The pipeline is the fixed-function one, so a compatibility
// context: version 2.1 asks for no profile at all, which every desktop GL gives as compatibility.
QSurfaceFormat SurfaceFormatFor(const PixelFormatRequest& request) {
  QSurfaceFormat format;
  format.setRenderableType(QSurfaceFormat::OpenGL);
  format.setVersion(2, 1);
  format.setProfile(QSurfaceFormat::CompatibilityProfile);
  format.setRedBufferSize(request.redBits);
  format.setGreenBufferSize(request.greenBits);
  format.setBlueBufferSize(request.blueBits);
  format.setAlphaBufferSize(0);
  format.setDepthBufferSize(request.depthBits);
  format.setStencilBufferSize(0);
  format.setSwapBehavior(request.doubleBuffer ? QSurfaceFormat::DoubleBuffer : QSurfaceFormat::SingleBuffer);
  return format;
}

}  // namespace

DeviceHandle QtWindowSystem::BeginPaint(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window || window->kind != WindowRecord::Kind::Main) return nullptr;
  window->repaintPending = false;
  window->painting = true;
  return &window->device;
}

void QtWindowSystem::EndPaint(WindowHandle handle) {
  if (handle) handle->painting = false;
}

DeviceHandle QtWindowSystem::GetDevice(WindowHandle handle) {
  WindowRecord* window = Live(handle);
  if (!window) return nullptr;
  if (window->kind != WindowRecord::Kind::Main || !window->view) {
    lastError_ = kQtErrorBadWindow;
    return nullptr;
  }
  return &window->device;
}

void QtWindowSystem::ReleaseDevice(WindowHandle, DeviceHandle) {}

int32_t QtWindowSystem::ChoosePixelFormat(DeviceHandle handle, const PixelFormatRequest& request) {
  if (!LiveDevice(handle)) return 0;
  if (request.redBits < 0 || request.greenBits < 0 || request.blueBits < 0 || request.depthBits < 0) {
    lastError_ = kQtErrorBadPixelFormat;
    return 0;
  }
  // There is one format to offer: the request itself. The window system matches it when the surface
  // is made (SetPixelFormat) and gives the closest it has.
  return 1;
}

bool QtWindowSystem::SetPixelFormat(DeviceHandle handle, int32_t format, const PixelFormatRequest& request) {
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return false;
  if (format != 1) {
    lastError_ = kQtErrorBadPixelFormat;
    return false;
  }
  if (device->pixelFormatSet) {
    lastError_ = kQtErrorPixelFormatSet;
    return false;
  }
  // The renderer is loaded with the native window: under an address-space limit too tight for it,
  // it would crash on the way (in the driver, while the context is made) rather than fail.
  RequireAddressSpace(RendererAddressSpace(), "the OpenGL renderer");
  if (!device->window->view->MakeSurface(SurfaceFormatFor(request))) {
    lastError_ = kQtErrorSurfaceCreation;
    return false;
  }
  device->pixelFormatSet = true;
  return true;
}

GlContextHandle QtWindowSystem::CreateGlContext(DeviceHandle handle) {
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return nullptr;
  if (!device->pixelFormatSet) {
    lastError_ = kQtErrorBadPixelFormat;
    return nullptr;
  }
  auto context = std::make_unique<QOpenGLContext>();
  context->setFormat(device->window->view->Surface()->format());
  if (!context->create()) {
    lastError_ = kQtErrorGlContext;
    return nullptr;
  }
  // The drawing is fixed-function OpenGL: a core-profile or ES context cannot run it.
  const QSurfaceFormat given = context->format();
  if (context->isOpenGLES() || given.profile() == QSurfaceFormat::CoreProfile) {
    lastError_ = kQtErrorGlContext;
    return nullptr;
  }
  auto record = std::make_unique<GlContextRecord>();
  record->context = std::move(context);
  record->device = device;
  contexts_.push_back(std::move(record));
  return contexts_.back().get();
}

bool QtWindowSystem::MakeGlContextCurrent(DeviceHandle handle, GlContextHandle context) {
  if (!context || !context->context) {
    lastError_ = kQtErrorBadContext;
    return false;
  }
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return false;
  QtView* view = device->window->view;
  if (!view->MakeCurrent(*context->context)) {
    lastError_ = kQtErrorMakeCurrent;
    return false;
  }
  device->current = context;
  if (!context->viewportSet) {
    // A context first made current takes the size of the window it draws into as its viewport, and
    // the first frame relies on that. Qt has made it current once already, on a small window of its
    // own while it created it (to learn its format), so the viewport is that window's: set it to
    // this window's, as its first making current would have.
    context->viewportSet = true;
    const QSize size = view->PixelSize();
    context->context->functions()->glViewport(0, 0, size.width(), size.height());
  }
  return true;
}

bool QtWindowSystem::SwapFrameBuffers(DeviceHandle handle) {
  DeviceRecord* device = LiveDevice(handle);
  if (!device) return false;
  GlContextRecord* context = device->current;
  if (!context || !context->context || QOpenGLContext::currentContext() != context->context.get()) {
    lastError_ = kQtErrorMakeCurrent;  // nothing was drawn into this device
    return false;
  }
  device->window->view->ShowFrame(*context->context);
  // What it can tell afterwards is a context lost (reset) meanwhile.
  if (!context->context->isValid()) {
    lastError_ = kQtErrorContextLost;
    return false;
  }
  return true;
}

void QtWindowSystem::DeleteGlContext(GlContextHandle context) {
  if (!context || !context->context) {
    lastError_ = kQtErrorBadContext;
    return;
  }
  for (auto& window : windows_) {
    if (window->view) window->view->ContextEnding(*context->context);
  }
  if (QOpenGLContext::currentContext() == context->context.get()) context->context->doneCurrent();
  for (auto& window : windows_) {
    if (window->device.current == context) window->device.current = nullptr;
  }
  context->context.reset();
}
