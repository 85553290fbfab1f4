#pragma once
// The files of scarpwork-cli's commands: grids made, read and written, and any output committed
// whole. "-" names standard input or output, which messages call so. Each failure is told on stderr
// before it returns; a closed standard output ends the tool quietly (EndForClosedOutput).

#include <cstdint>
#include <memory>
#include <string>

#include "files/SafeFileWriter.h"
#include "grid/HeightGrid.h"
#include "tools/Numbers.h"

class Progress;

// The size of the grid a command works on, noted as soon as it is known (by MakeGrid and ReadGrid),
// for the message when memory runs out.
struct GridNote {
  int64_t width = 0;
  int64_t height = 0;

  // kGridOutOfMemoryMessage for the grid, or "Not enough memory!" before one is known.
  std::string NotEnoughMemoryMessage() const;
};

// The grid that the New and Import dialogs make from their values, or null after the message.
std::unique_ptr<HeightGrid> MakeGrid(const GridValues& values, GridNote& note);
// The grid in the file at path, or on standard input for "-"; null after the message.
std::unique_ptr<HeightGrid> ReadGrid(const std::string& path, GridNote& note);
// The grid file, whole or not at all, to path or to standard output; the writing is the part
// from..1 of progress (when given), which is done once the file is. A status to exit with.
int WriteGrid(const HeightGrid& grid, const std::string& path, Progress* progress = nullptr,
              double from = 0.0);

// Binary bytes only garble a terminal: false after the refusal when path is standard output and that
// is a terminal, unless forced. kind names the format in the message ("STL").
bool BinaryOutputAllowed(const std::string& path, const char* kind, bool force);
// Opens the writer on path, or on standard output; false after the message and its reason.
bool OpenOutput(SafeFileWriter& writer, const std::string& path);
// Commits the writer opened on path; kExitDone, or kExitFailed after the message and its reason.
int CommitOutput(SafeFileWriter& writer, const std::string& path);
