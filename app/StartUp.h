#pragma once
// RunEditor: start-up, the welcome box and the message loop, on the installed window system.

#include <cstdint>

// Returns the program's exit status, always 0.
int32_t RunEditor();

// The welcome box's text (six lines).
extern const char kWelcomeText[];
