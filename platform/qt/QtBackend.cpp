#include "platform/qt/QtBackend.h"

std::unique_ptr<WindowSystem> CreateQtWindowSystem(int&, char**) { return nullptr; }
