// The editor's entry point on Qt: scarpwork [GRID.scg]. --help and --version are answered before the
// window system starts, so they work without a display; Qt then takes its own options (-platform ...)
// out of the arguments, and what is left is the editor's.

#include <cstdio>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "platform/qt/QtBackend.h"
#include "version/Version.h"

namespace {

constexpr int kExitUsage = 2;

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

}  // namespace

int main(int argc, char** argv) {
  const EditorCommandLine early = ParseEditorCommandLine(Arguments(argc, argv));
  if (early.action == EditorCommandLine::Action::Help) {
    std::fputs(kEditorUsage, stdout);
    return 0;
  }
  if (early.action == EditorCommandLine::Action::Version) {
    std::printf("scarpwork %s\n", kScarpWorkVersion);
    return 0;
  }

  std::unique_ptr<WindowSystem> system = CreateQtWindowSystem(argc, argv);
  const EditorCommandLine commandLine = ParseEditorCommandLine(Arguments(argc, argv));
  if (commandLine.action == EditorCommandLine::Action::Error) {
    std::fprintf(stderr, "scarpwork: %s\n%s", commandLine.error.c_str(), kEditorUsage);
    return kExitUsage;
  }
  InstallWindowSystem(system.get());
  const int32_t status = RunEditor(commandLine.gridPath);
  InstallWindowSystem(nullptr);
  return status;
}
