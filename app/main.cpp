// The editor's entry point on Qt.

#include "app/StartUp.h"
#include "platform/qt/QtBackend.h"

int main(int argc, char** argv) {
  std::unique_ptr<WindowSystem> system = CreateQtWindowSystem(argc, argv);
  InstallWindowSystem(system.get());
  return RunEditor();
}
