/*
 * Makes, reads and writes grids for the commands, turning each failure into a message on the spot,
 * so that callers have only to pass on a null, a false or an exit status. MakeGrid and ReadGrid
 * also record the grid's size in the caller's GridNote, from which NotEnoughMemoryMessage later
 * builds its text. Output goes through a SafeFileWriter in two steps: OpenOutput picks the file or
 * standard output, and CommitOutput ends what was begun with the same path. WriteGrid does both
 * around the grid's bytes.
 */
#include "tools/GridFiles.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "base/ByteSink.h"
#include "grid/GridFile.h"
#include "tools/Messages.h"
#include "tools/Progress.h"
#include "tools/formats/HeightmapInput.h"

std::string GridNote::NotEnoughMemoryMessage() const {
  // Width 0 is the note's starting value and stands for no grid noted yet.
  if (width == 0) return "Not enough memory!";
  return Format(kGridOutOfMemoryMessage, static_cast<int>(width), static_cast<int>(height));
}

std::unique_ptr<HeightGrid> MakeGrid(const GridValues& values, GridNote& note) {
  // Written to refuse a NaN too, though the parser lets none through.
  if (values.cells.width < 1 || values.cells.height < 1 || !(values.scale >= 1.0f)) {
    ReportError("Invalid width, height or scale");  // the dialogs' message
    return nullptr;
  }
  // Widened before the 1 is added: 2147483647 cells make 2147483648 columns, which a 32-bit int
  // cannot hold. There is one more line of samples than of cells each way.
  const long long columns = static_cast<long long>(values.cells.width) + 1;
  const long long rows = static_cast<long long>(values.cells.height) + 1;
  if (GridSizeAllowed(columns, rows)) note = GridNote{columns, rows};  // before its samples are allocated
  std::unique_ptr<HeightGrid> grid = HeightGrid::Create(columns, rows);
  if (!grid) {
    ReportError(Format(kGridTooLargeMessage, columns, rows));
    return nullptr;
  }
  grid->scale = values.scale;
  return grid;
}

std::unique_ptr<HeightGrid> ReadGrid(const std::string& path, GridNote& note) {
  if (path == "-") {
    std::string reason;
    const auto bytes = ReadInputBytes(path, "grid", reason);
    if (!bytes) {
      ReportError(reason);
      return nullptr;
    }
    std::unique_ptr<HeightGrid> grid = DecodeGridFile(*bytes);
    if (!grid) ReportError("standard input is not a SCG file");
    if (grid) note = GridNote{grid->width, grid->height};
    return grid;
  }
  // LoadGrid's fallback grid is never used here: a grid that did not load is an error.
  GridLoadResult loaded = LoadGrid(path);
  if (!loaded.message.empty()) {
    ReportError(WithReason(loaded.message, loaded.error != 0 ? std::strerror(loaded.error) : ""));
    return nullptr;
  }
  note = GridNote{loaded.grid->width, loaded.grid->height};
  return std::move(loaded.grid);
}

bool OpenOutput(SafeFileWriter& writer, const std::string& path) {
  const auto failure = path == "-" ? writer.OpenStandardOutput() : writer.Open(path);
  if (failure) ReportError(WithReason(*failure, writer.Reason()));
  return !failure;
}

bool BinaryOutputAllowed(const std::string& path, const char* kind, bool force) {
  if (force || path != "-" || isatty(STDOUT_FILENO) == 0) return true;
  ReportError(Format(
      "binary %s output is not written to a terminal: redirect standard output, or give --force", kind));
  return false;
}

int CommitOutput(SafeFileWriter& writer, const std::string& path) {
  if (const auto failure = writer.Commit()) {
    // EPIPE means that the reader of standard output has gone, as when head has seen enough; the
    // tool then ends without an error message.
    if (path == "-" && writer.Error() == EPIPE) EndForClosedOutput();
    ReportError(WithReason(*failure, writer.Reason()));
    return kExitFailed;
  }
  return kExitDone;
}

int WriteGrid(const HeightGrid& grid, const std::string& path, Progress* progress, double from) {
  SafeFileWriter writer;
  if (!OpenOutput(writer, path)) return kExitFailed;
  // Block by block, never a copy of the whole grid; a large grid's writing shows as it goes.
  class ProgressOfBytes : public ByteSink {
   public:
    ProgressOfBytes(ByteSink& to, Progress* progress, double from, double total)
        : to_(to), progress_(progress), from_(from), total_(total) {}
    bool Write(const void* data, size_t size) override {
      written_ += static_cast<double>(size);
      if (!to_.Write(data, size)) return false;
      // written_ is measured against the total given below, 15 bytes plus 4 a sample: for 257 x
      // 257 samples that is 264211. The share is capped at 1, so that progress cannot run past its
      // end.
      if (progress_) progress_->SetPart(from_, 1.0, std::min(1.0, written_ / total_));
      return true;
    }

   private:
    ByteSink& to_;
    Progress* progress_;
    double from_, total_, written_ = 0.0;
  } sink(writer, progress, from, 15.0 + 4.0 * static_cast<double>(grid.samples.size()));
  WriteGridRecord(grid, sink);
  const int status = CommitOutput(writer, path);
  if (progress && status == kExitDone) progress->Done();
  return status;
}
