/*
 * Turns a height grid and its adaptive surface into T3D polygon text, with the work cut into
 * chunks of consecutive polygons. Layout fixes where each group of polygons starts in one running
 * item number, and AdaptiveWalker computes the corners of an item from that number alone.
 * WriteAdaptiveT3d gives each chunk a range of items and appends their text through AppendPolygon.
 * Since no item depends on the one before it, chunks can be built on different threads while
 * sharing one read-only walker.
 */
#include "export/AdaptiveT3d.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>

#include "export/FixedSix.h"
#include "files/ParallelChunkWriter.h"
#include "grid/HeightGrid.h"
#include "mesh/AdaptiveSurface.h"
#include "mesh/MeshBuilder.h"
#include "mesh/Polygon.h"

namespace {

// Polygons per chunk: some 300 KB of text.
constexpr int64_t kPolygonsPerChunk = 512;

// The file's items in order, one polygon each: the floor, the walls by side, the triangles.
struct Layout {
  // A side with n boundary points has n - 1 walls, and each At value is the first item of its
  // group. Members are initialised in declaration order, so the counts must stay declared before
  // the offsets that add them up. With 2 right walls, 1 on each other side and 2 triangles, the
  // offsets are 1, 3, 4, 5 and 6, and count is 8.
  int64_t rightWalls, leftWalls, backWalls, frontWalls, triangles;
  int64_t rightAt, leftAt, backAt, frontAt, trianglesAt, count;

  explicit Layout(const AdaptiveSurface& s)
      : rightWalls(static_cast<int64_t>(s.rightRows.size()) - 1),
        leftWalls(static_cast<int64_t>(s.leftRows.size()) - 1),
        backWalls(static_cast<int64_t>(s.backColumns.size()) - 1),
        frontWalls(static_cast<int64_t>(s.frontColumns.size()) - 1),
        triangles(static_cast<int64_t>(s.TriangleCount())),
        rightAt(1),
        leftAt(rightAt + rightWalls),
        backAt(leftAt + leftWalls),
        frontAt(backAt + backWalls),
        trianglesAt(frontAt + frontWalls),
        count(trianglesAt + triangles) {}
};

void Append(std::string& out, const Vector3& v) {
  // Room for three numbers and two commas; no terminator is needed because the append takes an end
  // pointer.
  char text[3 * kFixedSixMaxLength + 2];
  char* at = FormatFixedSix(text, v.x);
  *at++ = ',';
  at = FormatFixedSix(at, v.y);
  *at++ = ',';
  at = FormatFixedSix(at, v.z);
  out.append(text, at);
}

template <size_t N>
void AppendPolygon(std::string& out, int64_t link, const std::array<Vector3, N>& corners) {
  out += "   Begin Polygon Item=Outer Link=";
  out += std::to_string(link);
  out += "\r\n      Origin   +0.000000,+0.000000,+0.000000\r\n      Normal   ";
  Append(out, PolygonNormal(corners));
  out +=
      "\r\n      TextureU +1.000000,+0.000000,+0.000000\r\n      TextureV +0.000000,+1.000000,+0.000000\r\n";
  for (const Vector3& corner : corners) {
    out += "      Vertex   ";
    Append(out, corner);
    out += "\r\n";
  }
  out += "   End Polygon\r\n";
}

class AdaptiveWalker {
 public:
  // Grid and surface are kept by reference, so both must outlive the walker.
  AdaptiveWalker(const HeightGrid& grid, const AdaptiveSurface& surface)
      : grid_(grid), s_(surface), layout_(surface) {}

  const Layout& layout() const { return layout_; }

  double Along(int64_t index) const { return static_cast<double>(index) * static_cast<double>(grid_.scale); }
  Vector3 Point(int64_t c, int64_t r) const {
    const size_t at = static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(grid_.width);
    return Vector3(Along(c), Along(r), static_cast<double>(grid_.samples[at]));
  }
  Vector3 Sample(uint32_t index) const {
    // Undoes the row-major index used by Point: at width 5, index 13 is column 3, row 2.
    const auto w = static_cast<uint32_t>(grid_.width);
    return Point(index % w, index / w);
  }

  // Item `item`'s polygon to visit(link, corners).
  template <typename Visit>
  void Item(int64_t item, Visit&& visit) const {
    const double f = kFloorLevel;
    const int64_t w = grid_.width, h = grid_.height;
    const double back = Along(h - 1), right = Along(w - 1);
    const int64_t link = item + 1;
    const Layout& l = layout_;
    if (item == 0) {
      visit(link, std::array<Vector3, 4>{Vector3(0.0, 0.0, f), Vector3(0.0, back, f), Vector3(right, back, f),
                                         Vector3(right, 0.0, f)});
    } else if (item < l.leftAt) {
      // Counts down so that the last pair of rows comes first: with 2 right walls, item 1 gives k
      // = 1 and item 2 gives k = 0.
      const size_t k = static_cast<size_t>(l.rightWalls - 1 - (item - l.rightAt));
      const int64_t r = s_.rightRows[k], r1 = s_.rightRows[k + 1];
      visit(link, std::array<Vector3, 4>{Point(w - 1, r), Vector3(right, Along(r), f),
                                         Vector3(right, Along(r1), f), Point(w - 1, r1)});
    } else if (item < l.backAt) {
      const size_t k = static_cast<size_t>(l.leftWalls - 1 - (item - l.leftAt));
      const int64_t r = s_.leftRows[k], r1 = s_.leftRows[k + 1];
      // Runs from r1 to r, the reverse of the right side, so that the two walls face opposite
      // ways; the normal follows from this corner order.
      visit(link, std::array<Vector3, 4>{Point(0, r1), Vector3(0.0, Along(r1), f), Vector3(0.0, Along(r), f),
                                         Point(0, r)});
    } else if (item < l.frontAt) {
      const size_t k = static_cast<size_t>(l.backWalls - 1 - (item - l.backAt));
      const int64_t c = s_.backColumns[k], c1 = s_.backColumns[k + 1];
      visit(link, std::array<Vector3, 4>{Point(c1, h - 1), Vector3(Along(c1), back, f),
                                         Vector3(Along(c), back, f), Point(c, h - 1)});
    } else if (item < l.trianglesAt) {
      const size_t k = static_cast<size_t>(l.frontWalls - 1 - (item - l.frontAt));
      const int64_t c = s_.frontColumns[k], c1 = s_.frontColumns[k + 1];
      visit(link, std::array<Vector3, 4>{Point(c, 0), Vector3(Along(c), 0.0, f), Vector3(Along(c1), 0.0, f),
                                         Point(c1, 0)});
    } else {
      const size_t t = static_cast<size_t>(l.triangles - 1 - (item - l.trianglesAt));
      const uint32_t* v = s_.triangles.data() + 3 * t;
      visit(link, std::array<Vector3, 3>{Sample(v[0]), Sample(v[1]), Sample(v[2])});
    }
  }

 private:
  const HeightGrid& grid_;
  const AdaptiveSurface& s_;
  Layout layout_;
};

}  // namespace

int64_t AdaptiveT3dPolygonCount(const AdaptiveSurface& surface) {
  return Layout(surface).count;
}

bool WriteAdaptiveT3d(const HeightGrid& grid, const AdaptiveSurface& surface, ByteSink& sink,
                      unsigned threads) {
  const AdaptiveWalker walker(grid, surface);
  const int64_t count = walker.layout().count;
  // Rounds up, so 513 polygons take 2 chunks, the second holding one.
  const size_t chunks = static_cast<size_t>((count + kPolygonsPerChunk - 1) / kPolygonsPerChunk);
  return WriteChunksInOrder(sink, chunks, threads, [&](size_t chunk, std::string& out) {
    if (chunk == 0) out += "Begin PolyList\r\n";
    const int64_t first = static_cast<int64_t>(chunk) * kPolygonsPerChunk;
    const int64_t last = std::min(count, first + kPolygonsPerChunk);
    for (int64_t item = first; item < last; ++item) {
      // The visitor is generic because an item has either four corners or three.
      walker.Item(item, [&](int64_t link, const auto& corners) { AppendPolygon(out, link, corners); });
    }
    if (chunk + 1 == chunks) out += "End PolyList\r\n";
  });
}
