#pragma once
// HandleKeyDown: Enter and Shift raise and lower the focus sample; the arrows move the focus.

#include <cstdint>

void HandleKeyDown(uint32_t virtualKey);
