#include "platform/qt/QtBackend.h"

#include "platform/qt/QtWindowSystem.h"

std::unique_ptr<WindowSystem> CreateQtWindowSystem(int& argc, char** argv) {
  return std::make_unique<QtWindowSystem>(argc, argv);
}
