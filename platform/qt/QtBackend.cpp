#include "platform/qt/QtBackend.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include <QByteArray>
#include <QDir>
#include <QGuiApplication>
#include <QIcon>
#include <QLibraryInfo>
#include <QStringList>

#include "platform/qt/QtWindowSystem.h"

#include <xcb/xcb.h>

std::unique_ptr<WindowSystem> CreateQtWindowSystem(int& argc, char** argv) {
  auto system = std::make_unique<QtWindowSystem>(argc, argv);
  // The desktop finds the program's entry (its installed desktop file, named by the software
  // centres' id) by this name where it asks, as on Wayland; the icon shows on every window's frame
  // and in the task switcher.
  QGuiApplication::setDesktopFileName(QStringLiteral(SCARPWORK_DESKTOP_ID));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/scarpwork/scarpwork-48.png")));
  return system;
}

bool X11DisplayAnswers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}

bool QtWaylandPluginInstalled() {
  QStringList folders = {QLibraryInfo::path(QLibraryInfo::PluginsPath)};
  folders += qEnvironmentVariable("QT_PLUGIN_PATH").split(QDir::listSeparator(), Qt::SkipEmptyParts);
  for (const QString& folder : folders) {
    // libqwayland-generic.so, libqwayland-egl.so, ...
    if (!QDir(folder + QStringLiteral("/platforms")).entryList({QStringLiteral("*qwayland*")}, QDir::Files).isEmpty()) {
      return true;
    }
  }
  return false;
}

bool WaylandDisplayAnswers() {
  // A socket handed down by the compositor that started the program.
  if (std::getenv("WAYLAND_SOCKET") != nullptr) return true;
  const char* name = std::getenv("WAYLAND_DISPLAY");
  if (name == nullptr || name[0] == '\0') name = "wayland-0";
  std::string path = name;
  if (path[0] != '/') {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime == nullptr || runtime[0] == '\0') return false;
    path = std::string(runtime) + "/" + path;
  }
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (path.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, path.c_str(), path.size() + 1);
  const int socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (socket < 0) return false;
  const bool answers = ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  ::close(socket);
  return answers;
}

void UseQtPlatform(const char* name) { qputenv("QT_QPA_PLATFORM", QByteArray(name)); }
