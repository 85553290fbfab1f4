/*
 * The command has an empty body and leaves its list untouched.
 */
#include "export/ExportCommand.h"

void ExportCommand(PolygonList&) {}
