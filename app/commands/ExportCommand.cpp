#include "app/commands/ExportCommand.h"

#include <new>
#include <optional>
#include <string>

#include "app/EditorState.h"
#include "app/ShowError.h"
#include "app/commands/GridCommands.h"
#include "app/commands/GridMemory.h"
#include "export/T3dStream.h"
#include "files/SafeFileWriter.h"
#include "grid/HeightGrid.h"
#include "mesh/SolidLayout.h"

void ExportCommand() {
  FileRequest request;
  request.title = "Export";
  request.filterDescription = "Unreal Text(*.t3d)";
  request.filterPattern = "*.t3d";
  request.initialName = "terrain.t3d";
  request.defaultExtension = "t3d";
  std::optional<std::string> path = RequestCommandSavePath(request);
  if (!path) return;
  const HeightGrid& grid = *Editor().grid;
  // The floor is written first and the first top cell last, as a list made from the builder's chain
  // holds them; the polygons come straight from the grid's rows, so memory stays small whatever its
  // size. A file that cannot be written is reported; saying nothing would pass a failed export off
  // as done.
  std::optional<std::string> failure;
  try {
    // Long work: the window goes on painting the grid, which the export only reads, and a FIFO
    // may wait for its reader. Closing the window meanwhile stops it, the file left as it was.
    const bool ran = Platform().RunLongWork([&](std::stop_token stop) {
      SafeFileWriter file;
      file.StopOn(std::move(stop));
      failure = file.Open(*path);
      if (!failure) {
        WriteT3dStream(grid, kFloorLevel, file, 0);  // a failed write shows in Commit
        failure = file.Commit();
      }
    });
    if (!ran) return;
  } catch (const std::bad_alloc&) {
    // The file was left unwritten (the writer removes what it began); the grid is untouched.
    ShowOutOfMemory(grid.width, grid.height);
    return;
  }
  if (failure) ShowError("%s", failure->c_str());
}
