// export: the grid as a closed solid.

#include <string>

#include "export/T3dWriter.h"
#include "mesh/MeshBuilder.h"
#include "tools/Commands.h"

int RunExport(const Arguments& arguments) {
  const std::unique_ptr<HeightGrid> grid = ReadGrid(arguments[0]);
  if (!grid) return kExitFailed;
  // As File > Export: the closed solid, handed to a list that reverses it, so the floor comes first.
  PolygonList list;
  list.PushChain(BuildMesh(*grid, true));
  if (const auto failure = WritePolyList(list, arguments[1])) {
    ReportError(*failure);
    return kExitFailed;
  }
  return kExitDone;
}
