#pragma once
// File > Open, Save and Save As.

struct HeightGrid;

// Asks for a name when the grid has none or askForName is set (the chosen path replaces the grid's
// path before the file is opened), then writes it; failures are shown to the user.
void SaveGrid(HeightGrid& grid, bool askForName);
void OpenCommand();
void SaveCommand();
void SaveAsCommand();
