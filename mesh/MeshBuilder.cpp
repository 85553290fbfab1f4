#include "mesh/MeshBuilder.h"

#include <cstddef>

PolygonChain BuildMesh(const HeightGrid& grid, bool withWalls) {
  PolygonChain chain;
  BuildMeshInto(grid, withWalls, chain);
  return chain;
}

void BuildMeshInto(const HeightGrid& grid, bool withWalls, PolygonChain& chain) {
  const SolidLayout layout(grid, kFloorLevel);
  const int64_t items = withWalls ? layout.ItemCount() : layout.TopItems();
  // Dropping the old polygons keeps the capacity; reserve then allocates only for a bigger mesh. At
  // most two triangles a cell.
  chain.clear();
  chain.reserve(static_cast<size_t>(items + layout.TopItems()));
  // Corners in order, then the normal from them, then the texture axes; item, flags and origin keep
  // their initial values.
  layout.ForEachMeshPolygon(0, items, [&chain](const auto& corners) {
    Polygon& polygon = chain.emplace_back();
    for (const Vector3& corner : corners) polygon.AddVertex(corner);
    polygon.ComputeNormal();
    polygon.origin = Vector3(0.0, 0.0, 0.0);
    polygon.textureU = Vector3(1.0, 0.0, 0.0);
    polygon.textureV = Vector3(0.0, 1.0, 0.0);
  });
}
