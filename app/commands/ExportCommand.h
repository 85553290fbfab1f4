#pragma once
// File > Export: the closed solid of the current grid as a T3D polygon list.

#include "mesh/PolygonList.h"

// Fills `list` (held by the main window procedure for this message) and writes it.
void ExportCommand(PolygonList& list);
