#include "app/commands/ExportCommand.h"

#include <optional>
#include <string>

#include "app/EditorState.h"
#include "app/ShowError.h"
#include "app/commands/GridCommands.h"
#include "export/T3dWriter.h"
#include "mesh/MeshBuilder.h"

void ExportCommand(PolygonList& list) {
  FileRequest request;
  request.title = "Export";
  request.filterDescription = "Unreal Text(*.t3d)";
  request.filterPattern = "*.t3d";
  request.initialName = "terrain.t3d";
  request.defaultExtension = "t3d";
  std::optional<std::string> path = RequestCommandSavePath(request);
  if (!path) return;
  // The builder's chain goes in reversed: the floor is written first, the first top cell last.
  list.PushChain(BuildMesh(*Editor().grid, true));
  // A file that cannot be written is reported; saying nothing would pass a failed export off as done.
  if (std::optional<std::string> failure = WritePolyList(list, *path)) ShowError("%s", failure->c_str());
}
