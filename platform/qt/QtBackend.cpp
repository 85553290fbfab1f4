#include "platform/qt/QtBackend.h"

#include <QGuiApplication>
#include <QIcon>

#include "platform/qt/QtWindowSystem.h"

#include <xcb/xcb.h>

std::unique_ptr<WindowSystem> CreateQtWindowSystem(int& argc, char** argv) {
  auto system = std::make_unique<QtWindowSystem>(argc, argv);
  // The desktop finds the program's entry (scarpwork.desktop) by this name where it asks, as on
  // Wayland; the icon shows on every window's frame and in the task switcher.
  QGuiApplication::setDesktopFileName(QStringLiteral("scarpwork"));
  QGuiApplication::setWindowIcon(QIcon(QStringLiteral(":/scarpwork/scarpwork-48.png")));
  return system;
}

bool X11DisplayAnswers() {
  xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
  const bool answers = xcb_connection_has_error(connection) == 0;
  xcb_disconnect(connection);
  return answers;
}
