// The editor's entry point on Qt. The editor reads no argument; Qt takes its own (-platform ...).

#include "app/StartUp.h"
#include "platform/qt/QtBackend.h"

int main(int argc, char** argv) {
  std::unique_ptr<WindowSystem> system = CreateQtWindowSystem(argc, argv);
  InstallWindowSystem(system.get());
  const int32_t status = RunEditor();
  InstallWindowSystem(nullptr);
  return status;
}
