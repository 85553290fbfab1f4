#pragma once
// RunEditor: start-up, the welcome box and the message loop, on the installed window system.

#include <cstdint>
#include <optional>
#include <string>

// Returns the program's exit status, always 0. A grid path (from the command line) is opened as
// File > Open opens a chosen file, right after the first frame and before the welcome box.
int32_t RunEditor(const std::optional<std::string>& gridPath = std::nullopt);

// The welcome box's text (six lines).
extern const char kWelcomeText[];
