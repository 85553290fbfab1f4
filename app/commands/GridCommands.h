#pragma once
// app/commands/: the menu commands that run a dialog or a box around the core: file, filters, import, export.
// File > Open, Save and Save As.

#include <optional>
#include <string>

#include "platform/WindowSystem.h"

struct HeightGrid;

// Asks for a name when the grid has none or askForName is set (the chosen path replaces the grid's
// path before the file is opened), then writes it; failures are shown to the user.
void SaveGrid(HeightGrid& grid, bool askForName);
// Reads the grid file at path and makes it the current grid (the focus brought inside it). A file
// that cannot be read is reported and leaves the current grid, its path and the focus as they
// were. True when the grid was replaced.
bool OpenGridPath(const std::string& path);
// The Open request, then OpenGridPath of the chosen path.
void OpenCommand();
void SaveCommand();
void SaveAsCommand();

// The file requests of the File menu's commands (Open, Save, Import, Export), owned by the main
// window. The path chosen, or nothing when the user cancelled or chose a path longer than the 511
// characters a name may have (the user has then been told). `request.owner` is filled in here.
std::optional<std::string> RequestCommandOpenPath(FileRequest request);
std::optional<std::string> RequestCommandSavePath(FileRequest request);
