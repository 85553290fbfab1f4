#pragma once
// File > Export: the closed solid of the current grid as a T3D polygon list.

// Asks for the file and writes the grid's solid to it, streamed from the grid's rows.
void ExportCommand();
