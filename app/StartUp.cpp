#include "app/StartUp.h"

const char kWelcomeText[] = "ScarpWork 0.1 ALPHA";

int32_t RunEditor() { return 0; }
