#include "app/commands/GridCommands.h"

#include <memory>
#include <new>
#include <utility>

#include "app/EditorState.h"
#include "app/ShowError.h"
#include "app/commands/GridMemory.h"
#include "grid/GridFile.h"
#include "grid/HeightGrid.h"

namespace {

// The name field of a file request holds 512 bytes, terminator included.
constexpr size_t kMaxPathLength = 511;
// How much of a refused path the message shows, so that the message itself stays readable and
// short of ShowError's 511-character cut.
constexpr size_t kShownPathLength = 64;

// A longer path is refused rather than cut: a cut path would name some other file.
std::optional<std::string> CheckedPath(std::optional<std::string> path) {
  if (!path || path->size() <= kMaxPathLength) return path;
  size_t shown = kShownPathLength;
  // Never split a UTF-8 sequence: step back over continuation bytes.
  while (shown > 0 && (static_cast<unsigned char>((*path)[shown]) & 0xC0) == 0x80) --shown;
  ShowError("The path %s... is too long!", path->substr(0, shown).c_str());
  return std::nullopt;
}

FileRequest GridFileRequest(const char* title, const char* initialName) {
  FileRequest request;
  request.title = title;
  request.filterDescription = "Scarp Heightfield(*.scg)";
  request.filterPattern = "*.scg";
  request.initialName = initialName;
  request.defaultExtension = "scg";
  return request;
}

}  // namespace

std::optional<std::string> RequestCommandOpenPath(FileRequest request) {
  request.owner = Editor().mainWindow;
  return CheckedPath(Platform().RequestOpenFile(request));
}

std::optional<std::string> RequestCommandSavePath(FileRequest request) {
  request.owner = Editor().mainWindow;
  return CheckedPath(Platform().RequestSaveFile(request));
}

void SaveGrid(HeightGrid& grid, bool askForName) {
  HeightGrid* target = &grid;
  if (!target->path || askForName) {
    const bool current = Editor().grid.get() == target;
    std::optional<std::string> chosen = RequestCommandSavePath(GridFileRequest("Save", "terrain.scg"));
    if (!chosen) return;
    // The request's loop keeps the import dialogs working: one of them may have replaced (and
    // released) the current grid meanwhile, and then the grid now shown is the one saved.
    if (current) target = Editor().grid.get();
    // Taken before the file is tried: a path that fails to open stays, and Save tries it again.
    target->path = std::move(*chosen);
  }
  // Long work (a FIFO waits for its reader); the message after it.
  std::optional<std::string> failure;
  const bool ran = Platform().RunLongWork(
      [&](std::stop_token stop) { failure = WriteGridFile(*target, *target->path, std::move(stop)); });
  if (!ran) return;
  if (failure) ShowError("%s", failure->c_str());
}

bool OpenGridPath(const std::string& path) {
  GridLoadResult loaded;
  ReleaseTerrainArrays();
  try {
    // Long work (a FIFO waits for its writer); the grid being edited is not touched until it ends.
    if (!Platform().RunLongWork([&](std::stop_token) { loaded = LoadGrid(path); })) return false;
  } catch (const std::bad_alloc&) {
    // The reader allocates only for a header it has checked, so the size is there to tell.
    std::optional<GridFileSize> size;
    if (!Platform().RunLongWork([&](std::stop_token) { size = ReadGridFileSize(path); })) return false;
    ShowOutOfMemory(size ? size->width : 0, size ? size->height : 0);
    return false;
  }
  if (!loaded.message.empty()) {
    // A mistyped name or a file of another kind must not cost the grid being edited: it stays,
    // with its path and the focus, and the reader's fallback grid is dropped.
    ShowError("%s", loaded.message.c_str());
    return false;
  }
  // The grid is replaced only now that its successor is read whole.
  SetCurrentGrid(std::move(loaded.grid));
  return true;
}

void OpenCommand() {
  std::optional<std::string> path = RequestCommandOpenPath(GridFileRequest("Open", "*.scg"));
  if (!path) return;
  OpenGridPath(*path);
}

void SaveCommand() {
  SaveGrid(*Editor().grid, false);
}

void SaveAsCommand() {
  SaveGrid(*Editor().grid, true);
}
