#include "app/MainWindow.h"

int32_t MainWindowProc(WindowHandle window, uint32_t message, uint32_t wParam, int32_t lParam) {
  return Platform().DefaultWindowProc(window, message, wParam, lParam);
}
