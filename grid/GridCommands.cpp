/*
 * Defines four commands that return at once; SaveGrid leaves its grid untouched.
 */
#include "grid/GridCommands.h"

void SaveGrid(HeightGrid&, bool) {}
void OpenCommand() {}
void SaveCommand() {}
void SaveAsCommand() {}
