#pragma once
// The number in a dialog's edit field, read as the dialogs read it.

#include <cstdint>
#include <string_view>

// atoi's reading: leading blanks, an optional sign, then the leading digits; no digits read as 0.
// Where atoi would overflow the value saturates at the int32 limits instead, so a huge number stays
// huge and is refused by the size checks rather than wrapping.
int32_t ReadDialogInteger(std::string_view text);
