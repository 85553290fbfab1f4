#include "app/ShowError.h"

void ShowError(const char*, ...) {}
