// The scripted backend's device and GL contexts, drawn by OSMesa (written next).
#include "platform/scripted/ScriptedState.h"

GlContextRecord::~GlContextRecord() {}
