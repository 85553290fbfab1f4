#include "app/KeyboardEditing.h"

void HandleKeyDown(uint32_t) {}
