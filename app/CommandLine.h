#pragma once
// The editor's command line: scarpwork [--help | --version] [GRID.scg].

#include <optional>
#include <string>
#include <vector>

struct EditorCommandLine {
  enum class Action { Run, Help, Version, Error };
  Action action = Action::Run;
  std::optional<std::string> gridPath;  // for Run: the grid to open at start-up, if any
  std::string error;                    // for Error: what was wrong, in one line
};

// The arguments after the program's name. --help (-h) and --version win wherever they stand before
// "--", so they are answered even among options that only the window system knows; "--" makes the
// next argument a path even when it starts with "-".
EditorCommandLine ParseEditorCommandLine(const std::vector<std::string>& arguments);

// What --help prints.
extern const char kEditorUsage[];
