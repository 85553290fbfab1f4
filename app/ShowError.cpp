#include "app/ShowError.h"

#include <cstdarg>
#include <cstdio>

#include "platform/WindowSystem.h"

void ShowError(const char* format, ...) {
  // 511 characters and the terminator; vsnprintf cuts a longer text rather than writing past it.
  char text[512];
  va_list arguments;
  va_start(arguments, format);
  const int written = std::vsnprintf(text, sizeof text, format, arguments);
  va_end(arguments);
  if (written < 0) text[0] = '\0';  // a format the runtime cannot encode shows an empty box, not garbage
  // No owner: the main window stays usable while the box is up.
  Platform().MessageBox(nullptr, text, "Error", MessageBoxButtons::Ok);
}
