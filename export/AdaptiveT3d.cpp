#include "export/AdaptiveT3d.h"

#include <algorithm>
#include <string>

#include "export/T3dText.h"
#include "files/ParallelChunkWriter.h"
#include "mesh/AdaptiveSurface.h"
#include "mesh/Polygon.h"
#include "mesh/SolidLayout.h"

namespace {

// Polygons per chunk: some 300 KB of text.
constexpr int64_t kPolygonsPerChunk = 512;

}  // namespace

int64_t AdaptiveT3dPolygonCount(const AdaptiveSurface& surface) {
  // One polygon an item: the floor, each wall, each triangle.
  int64_t count = 1 + static_cast<int64_t>(surface.TriangleCount());
  for (const auto* points :
       {&surface.frontColumns, &surface.backColumns, &surface.leftRows, &surface.rightRows}) {
    count += static_cast<int64_t>(points->size()) - 1;
  }
  return count;
}

bool WriteAdaptiveT3d(const HeightGrid& grid, const AdaptiveSurface& surface, double floorLevel,
                      ByteSink& sink, unsigned threads) {
  const SolidLayout layout(grid, surface, floorLevel);
  const int64_t count = layout.ItemCount();
  const size_t chunks = static_cast<size_t>((count + kPolygonsPerChunk - 1) / kPolygonsPerChunk);
  return WriteChunksInOrder(sink, chunks, threads, [&](size_t chunk, std::string& out) {
    T3dChunkText text(out);
    if (chunk == 0) text.Literal(kT3dListOpening);
    // The items from the last to the first, one polygon each: its link is its place in the file.
    const int64_t first = static_cast<int64_t>(chunk) * kPolygonsPerChunk;
    const int64_t last = std::min(count, first + kPolygonsPerChunk);
    int64_t link = first + 1;
    layout.ForEachMeshPolygonBackward(count - last, count - first, [&](const auto& corners) {
      text.MeshPolygon(link++, PolygonNormal(corners), corners);
    });
    if (chunk + 1 == chunks) text.Literal(kT3dListClosing);
    text.Finish();
  });
}
