/*
 * Defines three commands with empty bodies, so calling one changes nothing.
 */
#include "grid/FilterCommands.h"

void SmoothCommand() {}
void SharpenCommand() {}
void RandomCommand() {}
