/*
 * Holds two plain functions: one does nothing, the other returns 0 whatever its arguments.
 */
#include "import/ImportCommand.h"

void ImportCommand() {}
int32_t ImportDialogProc(WindowHandle, uint32_t, uint32_t, int32_t) { return 0; }
