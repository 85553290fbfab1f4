#include "view/RenderContext.h"

bool CreateRenderContext(WindowHandle) { return true; }
void DeleteRenderContext() {}
bool MakeContextCurrent(DeviceHandle) { return true; }
void PresentFrame(DeviceHandle) {}
void ResizeViewport(int32_t) {}
