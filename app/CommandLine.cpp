/*
 * Turns the arguments into one decision in two passes: the first looks only for help and version
 * requests, the second sorts the rest into options and paths. With no arguments the result stays
 * Run without a path.
 */
#include "app/CommandLine.h"

const char kEditorUsage[] =
    "usage: scarpwork [GRID.scg]\n"
    "\n"
    "The ScarpWork terrain heightfield editor. With GRID.scg it starts with that grid open, as\n"
    "File > Open would open it; without, with an empty grid of 16 x 16 cells.\n"
    "\n"
    "  -h, --help  show this text and exit\n"
    "  --version   show the version and exit\n"
    "\n"
    "Qt's own options (such as -platform NAME) are taken as well. The batch tool is scarpwork-cli.\n";

EditorCommandLine ParseEditorCommandLine(const std::vector<std::string>& arguments) {
  EditorCommandLine result;
  // A pass of its own, so an unknown option standing earlier cannot win: "-x --help" gives Help,
  // not Error.
  for (const std::string& argument : arguments) {
    if (argument == "--") break;
    if (argument == "--help" || argument == "-h") {
      result.action = EditorCommandLine::Action::Help;
      return result;
    }
    if (argument == "--version") {
      result.action = EditorCommandLine::Action::Version;
      return result;
    }
  }
  std::vector<std::string> paths;
  bool optionsEnded = false;
  for (const std::string& argument : arguments) {
    // Only the first "--" is dropped; a second one is kept as a path, as are a lone "-" and an
    // empty argument.
    if (!optionsEnded && argument == "--") {
      optionsEnded = true;
    } else if (!optionsEnded && argument.size() > 1 && argument[0] == '-') {
      result.action = EditorCommandLine::Action::Error;
      result.error = "unknown option " + argument;
      return result;
    } else {
      paths.push_back(argument);
    }
  }
  // Counted after the loop, so an unknown option is reported ahead of surplus paths.
  if (paths.size() > 1) {
    result.action = EditorCommandLine::Action::Error;
    result.error = "one grid file at a time, not " + std::to_string(paths.size());
    return result;
  }
  if (!paths.empty()) result.gridPath = paths.front();
  return result;
}
