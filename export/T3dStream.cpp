#include "export/T3dStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "export/FixedSix.h"
#include "files/ParallelChunkWriter.h"
#include "grid/HeightGrid.h"
#include "mesh/MeshBuilder.h"
#include "mesh/Polygon.h"

namespace {

// The file is a run of items, in file order: the floor (after the first line), one pair of side
// walls per row from the last row to the first (right, then left), one pair of front and back
// walls per column from the last to the first (back, then front), then the top cells from the
// last (highest row, highest column) to the first, each cell its quad, or its second triangle and
// then its first. That is the builder's order reversed, as PushChain leaves it.
struct Layout {
  int64_t columnCells;  // cells per row, 0 for a grid one sample wide
  int64_t rowCells;     // rows of cells
  int64_t sideWallsAt;  // first item of each kind
  int64_t endWallsAt;
  int64_t cellsAt;
  int64_t itemCount;

  explicit Layout(const HeightGrid& grid)
      : columnCells(std::max<int64_t>(grid.width - 1, 0)),
        rowCells(std::max<int64_t>(grid.height - 1, 0)),
        sideWallsAt(1),
        endWallsAt(sideWallsAt + rowCells),
        cellsAt(endWallsAt + columnCells),
        itemCount(cellsAt + rowCells * columnCells) {}
};

// The longest text of one polygon of at most four corners: eight vectors of three numbers and the
// fixed words around them.
constexpr size_t kMaxPolygonText = 8 * (3 * kFixedSixMaxLength + 2 + 20) + 128;
// A chunk's string grows by a block at least.
constexpr size_t kBlockSize = 64 * 1024;
static_assert(kBlockSize >= 4 * kMaxPolygonText);

// Chunk buffers alive at once stay near this many bytes, whatever the thread count.
// Items per chunk: about 400 KB of text at ordinary spacings (two triangles take some 800 bytes), so
// that a chunk is still in the cache when it is written, and the chunks alive at once (two per
// thread) stay small.
constexpr int64_t kItemsPerChunk = 512;

// Formats straight into the chunk's string, which is grown ahead of the writing (a block at least)
// and cut to the written length at the end.
class ChunkText {
 public:
  explicit ChunkText(std::string& out) : out_(out) {}

  template <size_t N>
  void Literal(const char (&text)[N]) {
    std::memcpy(at_, text, N - 1);
    at_ += N - 1;
  }
  void Number(double value) { at_ = FormatFixedSix(at_, value); }
  void Vector(const Vector3& v) {
    Number(v.x);
    *at_++ = ',';
    Number(v.y);
    *at_++ = ',';
    Number(v.z);
  }
  // A link number: positive.
  void Whole(int64_t value) {
    auto magnitude = static_cast<uint64_t>(value);
    int digits = 1;
    for (uint64_t rest = magnitude; rest >= 10; rest /= 10) ++digits;
    at_ += digits;
    char* digit = at_;
    do {
      *--digit = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
  }
  // Grows the string when another polygon might not fit; before anything is written, too.
  void MakeRoom() {
    if (static_cast<size_t>(end_ - at_) < kMaxPolygonText) Grow();
  }
  // Cuts the string to what was written.
  void Finish() { out_.resize(Used()); }

 private:
  size_t Used() const { return at_ == nullptr ? 0 : static_cast<size_t>(at_ - out_.data()); }
  void Grow() {
    const size_t used = Used();
    // The capacity a chunk of the same slot left is used whole at once: one pass of zeros, no copy.
    out_.resize(std::max({out_.capacity(), used + kBlockSize, 2 * out_.size()}));
    at_ = out_.data() + used;
    end_ = out_.data() + out_.size();
  }

  std::string& out_;
  char* at_ = nullptr;
  char* end_ = nullptr;
};

// The lines of one polygon, as WritePolygon writes a polygon of the mesh: item "Outer", no flags,
// origin 0, the normal from the corners, texture axes (1, 0, 0) and (0, 1, 0).
template <size_t N>
void WriteMeshPolygon(ChunkText& text, int64_t link, const std::array<Vector3, N>& corners) {
  text.MakeRoom();
  text.Literal("   Begin Polygon Item=Outer Link=");
  text.Whole(link);
  text.Literal("\r\n      Origin   +0.000000,+0.000000,+0.000000\r\n      Normal   ");
  text.Vector(PolygonNormal(corners));
  text.Literal(
      "\r\n      TextureU +1.000000,+0.000000,+0.000000\r\n      TextureV +0.000000,+1.000000,+0.000000\r\n");
  for (const Vector3& corner : corners) {
    text.Literal("      Vertex   ");
    text.Vector(corner);
    text.Literal("\r\n");
  }
  text.Literal("   End Polygon\r\n");
}

template <typename... Points>
std::array<Vector3, sizeof...(Points)> Corners(const Points&... points) {
  return {points...};
}

// Walks items [first, last) of the grid's file, calling polygon(corners) for each polygon in file
// order. Corners are the builder's, product for product: index times the float spacing in double,
// literal 0.0 where the builder writes it, the floor level below.
class MeshWalker {
 public:
  MeshWalker(const HeightGrid& grid, const Layout& layout) : grid_(grid), layout_(layout) {}

  double Along(int64_t index) const { return static_cast<double>(index) * static_cast<double>(grid_.scale); }
  Vector3 Point(int64_t c, int64_t r) const {
    const size_t at = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(grid_.width);
    return Vector3(Along(c), Along(r), static_cast<double>(grid_.samples[at]));
  }

  bool CellIsQuad(int64_t c, int64_t r) const {
    return TopCellIsQuad(Point(c, r), Point(c + 1, r), Point(c + 1, r + 1), Point(c, r + 1));
  }

  // The number of polygons of items [first, last).
  int64_t CountPolygons(int64_t first, int64_t last) const {
    // The floor is one polygon, each wall item a pair, each cell a quad or two triangles.
    const int64_t cellsFrom = std::clamp(layout_.cellsAt, first, last);
    int64_t count = 2 * (cellsFrom - first) - (first == 0 && last > 0 ? 1 : 0);
    for (int64_t item = cellsFrom; item < last; ++item) {
      const int64_t cell = item - layout_.cellsAt;
      const int64_t r = layout_.rowCells - 1 - cell / layout_.columnCells;
      const int64_t c = layout_.columnCells - 1 - cell % layout_.columnCells;
      count += CellIsQuad(c, r) ? 1 : 2;
    }
    return count;
  }

  template <typename Visit>
  void Walk(int64_t first, int64_t last, Visit&& polygon) const {
    const double f = kFloorLevel;
    const int64_t w = grid_.width;
    const int64_t h = grid_.height;
    const double back = Along(h - 1);
    const double right = Along(w - 1);
    for (int64_t item = first; item < last; ++item) {
      if (item == 0) {
        polygon(Corners(Vector3(0.0, 0.0, f), Vector3(0.0, back, f), Vector3(right, back, f),
                        Vector3(right, 0.0, f)));
      } else if (item < layout_.endWallsAt) {
        const int64_t r = layout_.rowCells - 1 - (item - layout_.sideWallsAt);
        polygon(Corners(Point(w - 1, r), Vector3(right, Along(r), f), Vector3(right, Along(r + 1), f),
                        Point(w - 1, r + 1)));
        polygon(
            Corners(Point(0, r + 1), Vector3(0.0, Along(r + 1), f), Vector3(0.0, Along(r), f), Point(0, r)));
      } else if (item < layout_.cellsAt) {
        const int64_t c = layout_.columnCells - 1 - (item - layout_.endWallsAt);
        polygon(Corners(Point(c + 1, h - 1), Vector3(Along(c + 1), back, f), Vector3(Along(c), back, f),
                        Point(c, h - 1)));
        polygon(
            Corners(Point(c, 0), Vector3(Along(c), 0.0, f), Vector3(Along(c + 1), 0.0, f), Point(c + 1, 0)));
      } else {
        const int64_t cell = item - layout_.cellsAt;
        const int64_t r = layout_.rowCells - 1 - cell / layout_.columnCells;
        const int64_t c = layout_.columnCells - 1 - cell % layout_.columnCells;
        const Vector3 a = Point(c, r), b = Point(c + 1, r), cc = Point(c + 1, r + 1), d = Point(c, r + 1);
        if (TopCellIsQuad(a, b, cc, d)) {
          polygon(Corners(a, b, cc, d));
        } else {
          polygon(Corners(a, cc, d));
          polygon(Corners(a, b, cc));
        }
      }
    }
  }

 private:
  const HeightGrid& grid_;
  const Layout& layout_;
};

// The chunks of a file: kItemsPerChunk items each, the last one shorter.
struct Chunking {
  explicit Chunking(const Layout& layout)
      : itemCount(layout.itemCount),
        count(static_cast<size_t>((itemCount + kItemsPerChunk - 1) / kItemsPerChunk)) {}
  std::pair<int64_t, int64_t> ItemsOf(size_t chunk) const {
    const int64_t first = static_cast<int64_t>(chunk) * kItemsPerChunk;
    return {first, std::min(first + kItemsPerChunk, itemCount)};
  }

  int64_t itemCount;
  size_t count;
};

// The polygons of every chunk, counted in parallel: the first pass, that gives each chunk its first
// link number.
std::vector<int64_t> PolygonsPerChunk(const MeshWalker& walker, const Chunking& chunks, unsigned threads) {
  std::vector<int64_t> polygons(chunks.count, 0);
  ForEachChunk(chunks.count, threads, [&](size_t chunk) {
    const auto [first, last] = chunks.ItemsOf(chunk);
    polygons[chunk] = walker.CountPolygons(first, last);
  });
  return polygons;
}

}  // namespace

int64_t T3dPolygonCount(const HeightGrid& grid, unsigned threads) {
  const Layout layout(grid);
  const std::vector<int64_t> polygons = PolygonsPerChunk(MeshWalker(grid, layout), Chunking(layout), threads);
  int64_t total = 0;
  for (int64_t count : polygons) total += count;
  return total;
}

bool WriteT3dStream(const HeightGrid& grid, ByteSink& sink, unsigned threads) {
  const Layout layout(grid);
  const MeshWalker walker(grid, layout);
  const Chunking chunks(layout);
  std::vector<int64_t> firstLink = PolygonsPerChunk(walker, chunks, threads);
  int64_t link = 1;
  for (int64_t& first : firstLink) link += std::exchange(first, link);

  return WriteChunksInOrder(sink, chunks.count, threads, [&](size_t chunk, std::string& out) {
    ChunkText text(out);
    text.MakeRoom();
    if (chunk == 0) text.Literal("Begin PolyList\r\n");
    const auto [first, last] = chunks.ItemsOf(chunk);
    int64_t link = firstLink[chunk];
    walker.Walk(first, last, [&](const auto& corners) { WriteMeshPolygon(text, link++, corners); });
    if (chunk + 1 == chunks.count) {
      text.MakeRoom();
      text.Literal("End PolyList\r\n");
    }
    text.Finish();
  });
}
