#include "export/T3dStream.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/ParallelLoop.h"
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

// The fixed words of one polygon, as WritePolygon writes a polygon of the mesh: item "Outer", no
// flags, origin 0, texture axes (1, 0, 0) and (0, 1, 0).
constexpr char kPolygonOpening[] = "   Begin Polygon Item=Outer Link=";
constexpr char kBeforeNormal[] = "\r\n      Origin   +0.000000,+0.000000,+0.000000\r\n      Normal   ";
constexpr char kAfterNormal[] =
    "\r\n      TextureU +1.000000,+0.000000,+0.000000\r\n      TextureV +0.000000,+1.000000,+0.000000\r\n";
constexpr char kBeforeVertex[] = "      Vertex   ";
constexpr char kLineEnd[] = "\r\n";
constexpr char kPolygonClosing[] = "   End Polygon\r\n";
constexpr char kListOpening[] = "Begin PolyList\r\n";
constexpr char kListClosing[] = "End PolyList\r\n";

// The lines of one polygon, the normal from the corners.
template <size_t N>
void WriteMeshPolygon(ChunkText& text, int64_t link, const std::array<Vector3, N>& corners) {
  text.MakeRoom();
  text.Literal(kPolygonOpening);
  text.Whole(link);
  text.Literal(kBeforeNormal);
  text.Vector(PolygonNormal(corners));
  text.Literal(kAfterNormal);
  for (const Vector3& corner : corners) {
    text.Literal(kBeforeVertex);
    text.Vector(corner);
    text.Literal(kLineEnd);
  }
  text.Literal(kPolygonClosing);
}

template <size_t N>
constexpr size_t LiteralLength(const char (&)[N]) {
  return N - 1;
}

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

// The length of the text WriteMeshPolygon writes, without writing it. A normal is a unit vector or
// zero (PolygonNormal never gives more, nor a non-number), so each of its numbers takes
// "+d.dddddd", nine characters.
// The characters of a polygon of N corners besides its link number and its corners' numbers.
constexpr size_t FixedPolygonLength(size_t corners) {
  constexpr size_t kNormalLength = 3 * 9 + 2;
  return LiteralLength(kPolygonOpening) + LiteralLength(kBeforeNormal) + kNormalLength +
         LiteralLength(kAfterNormal) + LiteralLength(kPolygonClosing) +
         corners * (LiteralLength(kBeforeVertex) + 2 + LiteralLength(kLineEnd));
}

template <size_t N>
uint64_t MeshPolygonLength(int64_t link, const std::array<Vector3, N>& corners) {
  uint64_t length = FixedPolygonLength(N) + static_cast<uint64_t>(DecimalDigits(static_cast<uint64_t>(link)));
  for (const Vector3& corner : corners) {
    length += FixedSixLength(corner.x) + FixedSixLength(corner.y) + FixedSixLength(corner.z);
  }
  return length;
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

  int64_t Columns() const { return grid_.width; }
  int64_t Rows() const { return grid_.height; }
  double Along(int64_t index) const { return static_cast<double>(index) * static_cast<double>(grid_.scale); }
  Vector3 Point(int64_t c, int64_t r) const {
    const size_t at = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(grid_.width);
    return Vector3(Along(c), Along(r), static_cast<double>(grid_.samples[at]));
  }

  bool CellIsQuad(int64_t c, int64_t r) const {
    return TopCellIsQuad(Point(c, r), Point(c + 1, r), Point(c + 1, r + 1), Point(c, r + 1));
  }

  // The polygons of items [first, last), and the length of their text with every link number
  // counted as one digit. alongLengths[i]: FixedSixLength(Along(i)) for every column and row.
  std::pair<int64_t, uint64_t> Measure(int64_t first, int64_t last,
                                       const std::vector<uint16_t>& alongLengths) const {
    int64_t polygons = 0;
    uint64_t bytes = 0;
    const int64_t cellsFrom = std::clamp(layout_.cellsAt, first, last);
    Walk(first, cellsFrom, [&](const auto& corners) {
      ++polygons;
      bytes += MeshPolygonLength(1, corners);
    });
    // A cell's numbers: its corners' columns and rows from the table, the heights (whole numbers,
    // exact in a double) by their digits. The quad a b c d takes each corner once; the triangles
    // a c d and a b c take a and c twice. Cells run from the highest column down, so that each
    // cell's left heights are the next cell's right ones.
    if (cellsFrom >= last) return {polygons, bytes};
    const size_t w = static_cast<size_t>(grid_.width);
    const int64_t firstCell = cellsFrom - layout_.cellsAt;
    int64_t r = layout_.rowCells - 1 - firstCell / layout_.columnCells;
    int64_t c = layout_.columnCells - 1 - firstCell % layout_.columnCells;
    const int32_t* samples = grid_.samples.data();
    uint64_t zb = 0, zc = 0;
    bool rightKnown = false;
    for (int64_t item = cellsFrom; item < last; ++item) {
      const size_t at = static_cast<size_t>(c) + static_cast<size_t>(r) * w;
      if (!rightKnown) {
        zb = HeightLength(samples[at + 1]);
        zc = HeightLength(samples[at + w + 1]);
      }
      const uint64_t za = HeightLength(samples[at]), zd = HeightLength(samples[at + w]);
      const uint64_t x0 = alongLengths[static_cast<size_t>(c)], x1 = alongLengths[static_cast<size_t>(c) + 1];
      const uint64_t y0 = alongLengths[static_cast<size_t>(r)], y1 = alongLengths[static_cast<size_t>(r) + 1];
      const uint64_t a = x0 + y0 + za, b = x1 + y0 + zb, cc = x1 + y1 + zc, d = x0 + y1 + zd;
      if (CellIsQuad(c, r)) {
        ++polygons;
        bytes += FixedPolygonLength(4) + 1 + a + b + cc + d;
      } else {
        polygons += 2;
        bytes += 2 * (FixedPolygonLength(3) + 1) + 2 * (a + cc) + b + d;
      }
      if (c > 0) {
        --c;
        zb = za;
        zc = zd;
        rightKnown = true;
      } else {
        c = layout_.columnCells - 1;
        --r;
        rightKnown = false;
      }
    }
    return {polygons, bytes};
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
std::vector<ChunkMeasure> MeasureChunks(const MeshWalker& walker, const Chunking& chunks, unsigned threads) {
  std::vector<ChunkMeasure> measures(chunks.count);
  std::vector<uint16_t> alongLengths(static_cast<size_t>(std::max(walker.Columns(), walker.Rows())));
  for (size_t i = 0; i < alongLengths.size(); ++i) {
    alongLengths[i] = static_cast<uint16_t>(FixedSixLength(walker.Along(static_cast<int64_t>(i))));
  }
  ParallelFor(chunks.count, threads, [&](size_t chunk) {
    const auto [first, last] = chunks.ItemsOf(chunk);
    ChunkMeasure& measure = measures[chunk];
    // Link numbers are counted as one digit here, and as what they are once known.
    const auto [polygons, bytes] = walker.Measure(first, last, alongLengths);
    measure.polygons = polygons;
    measure.bytes = bytes - static_cast<uint64_t>(polygons);
    if (chunk == 0) measure.bytes += LiteralLength(kListOpening);
    if (chunk + 1 == chunks.count) measure.bytes += LiteralLength(kListClosing);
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
  const Layout layout(grid);
  const MeshWalker walker(grid, layout);
  const Chunking chunks(layout);
  std::vector<int64_t> polygons(chunks.count, 0);
  ParallelFor(chunks.count, threads, [&](size_t chunk) {
    const auto [first, last] = chunks.ItemsOf(chunk);
    polygons[chunk] = walker.CountPolygons(first, last);
  });
  int64_t total = 0;
  for (int64_t count : polygons) total += count;
  return total;
}

T3dSize MeasureT3d(const HeightGrid& grid, unsigned threads) {
  const Layout layout(grid);
  T3dSize size;
  for (const ChunkMeasure& measure : MeasureChunks(MeshWalker(grid, layout), Chunking(layout), threads)) {
    size.polygons += measure.polygons;
    size.bytes += measure.bytes;
  }
  return size;
}

bool WriteT3dStream(const HeightGrid& grid, ByteSink& sink, unsigned threads) {
  const Layout layout(grid);
  const MeshWalker walker(grid, layout);
  const Chunking chunks(layout);
  const std::vector<ChunkMeasure> measures = MeasureChunks(walker, chunks, threads);
  uint64_t longest = 0;
  for (const ChunkMeasure& measure : measures) longest = std::max(longest, measure.bytes);
  // Room for the longest chunk and the margin ChunkText keeps ahead of its writing: no chunk's
  // buffer grows while it is formatted.
  const size_t chunkBytes = static_cast<size_t>(longest) + kMaxPolygonText + kBlockSize;

  return WriteChunksInOrder(sink, chunks.count, threads, chunkBytes, [&](size_t chunk, std::string& out) {
    ChunkText text(out);
    text.MakeRoom();
    if (chunk == 0) text.Literal(kListOpening);
    const auto [first, last] = chunks.ItemsOf(chunk);
    int64_t link = measures[chunk].firstLink;
    walker.Walk(first, last, [&](const auto& corners) { WriteMeshPolygon(text, link++, corners); });
    if (chunk + 1 == chunks.count) {
      text.MakeRoom();
      text.Literal(kListClosing);
    }
    text.Finish();
  });
}
