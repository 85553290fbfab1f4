// The editor's entry point on Qt: scarpwork [GRID.scg]. --help and --version are answered before the
// window system starts, so they work without a display; Qt then takes its own options (-platform ...)
// out of the arguments, and what is left is the editor's.

#include <malloc.h>
#include <pthread.h>

#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <vector>

#include "app/CommandLine.h"
#include "app/StartUp.h"
#include "files/SafeFileWriter.h"
#include "platform/qt/QtBackend.h"
#include "version/Version.h"

namespace {

constexpr int kExitNoDisplay = 1;
constexpr int kExitUsage = 2;
constexpr int kExitNoMemory = 1;

// glibc gives every thread that allocates an arena of its own, each reserving 64 MiB of address
// space: llvmpipe's threads, Qt's, the view's block builders and the long work together reserve
// about half a gigabyte before the first grid, and under an address-space limit (ulimit -v) a big
// grid's view and export then fail. Two arenas (the main one and one the other threads share) keep
// what is reserved to what is used; the threads rarely allocate at once.
constexpr int kMallocArenas = 2;

// A thread's stack is reserved whole when it starts: 8 MiB each by default (the stack limit), and
// llvmpipe starts two threads a core. This sets the default for the threads the parallel loop
// does not start itself (it gives its own a smaller stack): llvmpipe's rasterizer, Qt's event and
// D-Bus queues and the long work, none of which recurses deeply.
constexpr size_t kThreadStackBytes = size_t{2} << 20;

// Bounds what every later thread and allocation reserves of the address space.
void BoundAddressSpaceReservations() {
  // Before any thread starts: arenas already made stay.
  mallopt(M_ARENA_MAX, kMallocArenas);
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return;
  if (pthread_attr_setstacksize(&attributes, kThreadStackBytes) == 0) pthread_setattr_default_np(&attributes);
  pthread_attr_destroy(&attributes);
}

std::vector<std::string> Arguments(int argc, char** argv) {
  return std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc);
}

bool IsSet(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr && value[0] != '\0';
}

// Another Qt platform asked for by name (QT_QPA_PLATFORM, -platform): Qt's to try.
bool PlatformAsked(const std::vector<std::string>& arguments) {
  if (IsSet("QT_QPA_PLATFORM")) return true;
  for (const std::string& argument : arguments) {
    if (argument == "-platform" || argument == "--platform" || argument.starts_with("-platform=") ||
        argument.starts_with("--platform=")) {
      return true;
    }
  }
  return false;
}

// Neither an X nor a Wayland display, and no other Qt platform asked for (QT_QPA_PLATFORM, -platform):
// Qt would abort with a long message.
bool NoDisplay(const std::vector<std::string>& arguments) {
  return !IsSet("DISPLAY") && !IsSet("WAYLAND_DISPLAY") && !PlatformAsked(arguments);
}

// How the window system is to start: on which of Qt's platforms, or not at all.
struct DisplayChoice {
  bool x11 = false;     // on X11, whose display must answer first
  std::string refusal;  // when not at all: the one line that says why
};

// Qt picks its platform itself where it can; it aborts where it cannot. A Wayland display without
// Qt's Wayland plugin (a package of its own) or without a compositor behind it falls back to X11
// when there is an X display too; on Wayland alone it is a line that says what is missing.
DisplayChoice ChooseDisplay(const std::vector<std::string>& arguments) {
  if (PlatformAsked(arguments)) return {};
  if (!IsSet("WAYLAND_DISPLAY")) return {true, {}};
  const bool waylandStarts = QtWaylandPluginInstalled() && WaylandDisplayAnswers();
  if (waylandStarts) {
    // Qt's choice with both displays named; alone, Qt would try X11 first and abort.
    if (!IsSet("DISPLAY")) UseQtPlatform("wayland");
    return {};
  }
  if (IsSet("DISPLAY")) {
    UseQtPlatform("xcb");
    return {true, {}};
  }
  const std::string why = QtWaylandPluginInstalled()
                              ? std::string("cannot connect to Wayland display ") + std::getenv("WAYLAND_DISPLAY")
                              : "Qt's Wayland plugin is not installed (Debian package qt6-wayland) and DISPLAY is unset";
  return {false, "scarpwork: " + why + "; to run the editor without a screen: xvfb-run -a scarpwork\n"};
}

}  // namespace

int main(int argc, char** argv) {
  BoundAddressSpaceReservations();
  InstallWriterSignalHandlers();
  const EditorCommandLine early = ParseEditorCommandLine(Arguments(argc, argv));
  if (early.action == EditorCommandLine::Action::Help) {
    std::fputs(kEditorUsage, stdout);
    return 0;
  }
  if (early.action == EditorCommandLine::Action::Version) {
    std::printf("scarpwork %s\n", kScarpWorkVersion);
    return 0;
  }

  if (NoDisplay(Arguments(argc, argv))) {
    std::fputs(
        "scarpwork: no display (DISPLAY and WAYLAND_DISPLAY are unset); to run the editor without a "
        "screen: xvfb-run -a scarpwork\n",
        stderr);
    return kExitNoDisplay;
  }
  const DisplayChoice display = ChooseDisplay(Arguments(argc, argv));
  if (!display.refusal.empty()) {
    std::fputs(display.refusal.c_str(), stderr);
    return kExitNoDisplay;
  }
  // A DISPLAY left over from another session (an ssh login, a closed Xvfb) names no server: Qt
  // would abort and suggest reinstalling.
  if (display.x11 && !X11DisplayAnswers()) {
    std::fprintf(stderr,
                 "scarpwork: cannot open display %s; to run the editor without a screen: xvfb-run -a "
                 "scarpwork\n",
                 std::getenv("DISPLAY"));
    return kExitNoDisplay;
  }
  try {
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
  } catch (const std::bad_alloc&) {
    // Memory that runs out in a command is that command's message; what reaches here is the window
    // system's or the start's (an address-space limit too tight for them).
    std::fputs("scarpwork: not enough memory to start\n", stderr);
    return kExitNoMemory;
  }
}
