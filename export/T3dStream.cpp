#include "export/T3dStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "base/ParallelLoop.h"
#include "export/T3dText.h"
#include "files/ParallelChunkWriter.h"
#include "mesh/Polygon.h"
#include "mesh/SolidLayout.h"

namespace {

// The file holds the solid's items from the last to the first (SolidLayout), each item's polygons
// reversed too: the floor (after the first line), the walls, then the top cells from the last
// (highest row, highest column) to the first, each its quad, or its second triangle and then its
// first. That is the builder's order reversed, as PushChain leaves it.
//
// Items per chunk: about 400 KB of text at ordinary spacings (two triangles take some 800 bytes), so
// that a chunk is still in the cache when it is written, and the chunks alive at once (two per
// thread) stay small.
constexpr int64_t kItemsPerChunk = 512;

int DecimalDigits(uint64_t value) {
  int digits = 1;
  for (; value >= 10; value /= 10) ++digits;
  return digits;
}

// The length of "%+f" of a height: a sign, the digits of the whole number, ".000000".
inline uint64_t HeightLength(int32_t sample) {
  const uint64_t magnitude = static_cast<uint64_t>(std::abs(static_cast<int64_t>(sample)));
  if (magnitude < 10) return 9;
  if (magnitude < 100) return 10;
  if (magnitude < 1000) return 11;
  return 8 + static_cast<uint64_t>(DecimalDigits(magnitude));
}

// The length of a mesh polygon's text with a one-digit link number, without writing it.
template <size_t N>
uint64_t MeshPolygonLength(const std::array<Vector3, N>& corners) {
  uint64_t length = T3dMeshPolygonFixedLength(N) + 1;
  for (const Vector3& corner : corners) {
    length += FixedSixLength(corner.x) + FixedSixLength(corner.y) + FixedSixLength(corner.z);
  }
  return length;
}

// The chunks of a file: kItemsPerChunk items each in file order, the last one shorter; as items of
// the layout, [first, last) walked backwards.
struct Chunking {
  explicit Chunking(const SolidLayout& layout)
      : itemCount(layout.ItemCount()),
        count(static_cast<size_t>((itemCount + kItemsPerChunk - 1) / kItemsPerChunk)) {}
  std::pair<int64_t, int64_t> ItemsOf(size_t chunk) const {
    const int64_t first = static_cast<int64_t>(chunk) * kItemsPerChunk;
    const int64_t last = std::min(first + kItemsPerChunk, itemCount);
    return {itemCount - last, itemCount - first};
  }

  int64_t itemCount;
  size_t count;
};

// The polygons of items [first, last), and the length of their text with every link number counted
// as one digit. alongLengths[i]: FixedSixLength(Along(i)) for every column and row.
std::pair<int64_t, uint64_t> Measure(const SolidLayout& layout, int64_t first, int64_t last,
                                     const std::vector<uint16_t>& alongLengths) {
  int64_t polygons = 0;
  uint64_t bytes = 0;
  const int64_t cellsEnd = std::clamp(layout.TopItems(), first, last);
  layout.ForEachMeshPolygonBackward(cellsEnd, last, [&](const auto& corners) {
    ++polygons;
    bytes += MeshPolygonLength(corners);
  });
  // A cell's numbers: its corners' columns and rows from the table, the heights (whole numbers,
  // exact in a double) by their digits. The quad a b c d takes each corner once; the triangles
  // a c d and a b c take a and c twice. Cells run from the highest column down, so that each
  // cell's left heights are the next cell's right ones.
  if (first >= cellsEnd) return {polygons, bytes};
  const HeightGrid& grid = layout.Grid();
  const size_t w = static_cast<size_t>(grid.width);
  const int64_t columnCells = layout.ColumnCells();
  auto r = static_cast<int32_t>((cellsEnd - 1) / columnCells);
  auto c = static_cast<int32_t>((cellsEnd - 1) % columnCells);
  const int32_t* samples = grid.samples.data();
  uint64_t zb = 0, zc = 0;
  bool rightKnown = false;
  for (int64_t item = cellsEnd; item > first; --item) {
    const size_t at = static_cast<size_t>(c) + static_cast<size_t>(r) * w;
    if (!rightKnown) {
      zb = HeightLength(samples[at + 1]);
      zc = HeightLength(samples[at + w + 1]);
    }
    const uint64_t za = HeightLength(samples[at]), zd = HeightLength(samples[at + w]);
    const uint64_t x0 = alongLengths[static_cast<size_t>(c)], x1 = alongLengths[static_cast<size_t>(c) + 1];
    const uint64_t y0 = alongLengths[static_cast<size_t>(r)], y1 = alongLengths[static_cast<size_t>(r) + 1];
    const uint64_t a = x0 + y0 + za, b = x1 + y0 + zb, cc = x1 + y1 + zc, d = x0 + y1 + zd;
    if (layout.CellIsQuad(c, r)) {
      ++polygons;
      bytes += T3dMeshPolygonFixedLength(4) + 1 + a + b + cc + d;
    } else {
      polygons += 2;
      bytes += 2 * (T3dMeshPolygonFixedLength(3) + 1) + 2 * (a + cc) + b + d;
    }
    if (c > 0) {
      --c;
      zb = za;
      zc = zd;
      rightKnown = true;
    } else {
      c = static_cast<int32_t>(columnCells - 1);
      --r;
      rightKnown = false;
    }
  }
  return {polygons, bytes};
}

// The number of polygons of items [first, last): each wall and the floor one, each cell a quad or
// two triangles.
int64_t CountPolygons(const SolidLayout& layout, int64_t first, int64_t last) {
  const int64_t cellsEnd = std::clamp(layout.TopItems(), first, last);
  int64_t count = last - cellsEnd;
  for (int64_t item = first; item < cellsEnd; ++item) {
    const auto r = static_cast<int32_t>(item / layout.ColumnCells());
    const auto c = static_cast<int32_t>(item % layout.ColumnCells());
    count += layout.CellIsQuad(c, r) ? 1 : 2;
  }
  return count;
}

// The digits of the link numbers first .. first + count - 1 (all positive), summed by runs of one length.
uint64_t LinkDigits(int64_t first, int64_t count) {
  uint64_t digits = 0;
  auto at = static_cast<uint64_t>(first);
  const uint64_t end = at + static_cast<uint64_t>(count);
  uint64_t bound = 10;  // the first number with one digit more than 1..9
  int length = 1;
  while (at < end) {
    while (at >= bound) {
      bound *= 10;
      ++length;
    }
    const uint64_t runEnd = std::min(end, bound);
    digits += (runEnd - at) * static_cast<uint64_t>(length);
    at = runEnd;
  }
  return digits;
}

// What the first pass learns of each chunk: its polygons, the link number of its first one, and the
// length of its text.
struct ChunkMeasure {
  int64_t polygons = 0;
  int64_t firstLink = 0;
  uint64_t bytes = 0;
};

// Every chunk measured in parallel, without formatting a number: the polygons and the lengths of
// their numbers, then the link numbers' digits once each chunk's first link is known.
std::vector<ChunkMeasure> MeasureChunks(const SolidLayout& layout, const Chunking& chunks, unsigned threads) {
  std::vector<ChunkMeasure> measures(chunks.count);
  const HeightGrid& grid = layout.Grid();
  std::vector<uint16_t> alongLengths(static_cast<size_t>(std::max(grid.width, grid.height)));
  for (size_t i = 0; i < alongLengths.size(); ++i) {
    alongLengths[i] = static_cast<uint16_t>(FixedSixLength(layout.Along(static_cast<int64_t>(i))));
  }
  ParallelFor(chunks.count, threads, [&](size_t chunk) {
    const auto [first, last] = chunks.ItemsOf(chunk);
    ChunkMeasure& measure = measures[chunk];
    // Link numbers are counted as one digit here, and as what they are once known.
    const auto [polygons, bytes] = Measure(layout, first, last, alongLengths);
    measure.polygons = polygons;
    measure.bytes = bytes - static_cast<uint64_t>(polygons);
    if (chunk == 0) measure.bytes += t3d_text::LiteralLength(kT3dListOpening);
    if (chunk + 1 == chunks.count) measure.bytes += t3d_text::LiteralLength(kT3dListClosing);
  });
  int64_t link = 1;
  for (ChunkMeasure& measure : measures) {
    measure.firstLink = link;
    measure.bytes += LinkDigits(link, measure.polygons);
    link += measure.polygons;
  }
  return measures;
}

}  // namespace

int64_t T3dPolygonCount(const HeightGrid& grid, unsigned threads) {
  // The count does not depend on the floor's level.
  const SolidLayout layout(grid, kFloorLevel);
  const Chunking chunks(layout);
  std::vector<int64_t> polygons(chunks.count, 0);
  ParallelFor(chunks.count, threads, [&](size_t chunk) {
    const auto [first, last] = chunks.ItemsOf(chunk);
    polygons[chunk] = CountPolygons(layout, first, last);
  });
  int64_t total = 0;
  for (int64_t count : polygons) total += count;
  return total;
}

T3dSize MeasureT3d(const HeightGrid& grid, double floorLevel, unsigned threads) {
  const SolidLayout layout(grid, floorLevel);
  T3dSize size;
  for (const ChunkMeasure& measure : MeasureChunks(layout, Chunking(layout), threads)) {
    size.polygons += measure.polygons;
    size.bytes += measure.bytes;
  }
  return size;
}

bool WriteT3dStream(const HeightGrid& grid, double floorLevel, ByteSink& sink, unsigned threads) {
  const SolidLayout layout(grid, floorLevel);
  const Chunking chunks(layout);
  const std::vector<ChunkMeasure> measures = MeasureChunks(layout, chunks, threads);
  uint64_t longest = 0;
  for (const ChunkMeasure& measure : measures) longest = std::max(longest, measure.bytes);
  // Room for the longest chunk and the margin the chunk text keeps ahead of its writing: no chunk's
  // buffer grows while it is formatted.
  const size_t chunkBytes =
      static_cast<size_t>(longest) + T3dChunkText::kMaxPolygonText + T3dChunkText::kBlockSize;

  return WriteChunksInOrder(sink, chunks.count, threads, chunkBytes, [&](size_t chunk, std::string& out) {
    T3dChunkText text(out);
    if (chunk == 0) text.Literal(kT3dListOpening);
    const auto [first, last] = chunks.ItemsOf(chunk);
    int64_t link = measures[chunk].firstLink;
    layout.ForEachMeshPolygonBackward(
        first, last, [&](const auto& corners) { text.MeshPolygon(link++, PolygonNormal(corners), corners); });
    if (chunk + 1 == chunks.count) text.Literal(kT3dListClosing);
    text.Finish();
  });
}
