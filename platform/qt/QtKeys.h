#pragma once
// The virtual-key code the editor sees for a Qt key press.

#include <cstdint>

#include <Qt>

// 0 when the press gives the editor no key-down: keys held with Alt (and Alt itself, F10) belong
// to the menu bar, and keys without a code here are not passed on.
uint32_t VirtualKeyFor(int qtKey, Qt::KeyboardModifiers modifiers);
