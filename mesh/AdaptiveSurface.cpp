#include "mesh/AdaptiveSurface.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <type_traits>
#include <unordered_map>
#include <utility>

#include "base/ParallelLoop.h"
#include "grid/HeightGrid.h"

// The grid is cut into tiles of 64 cells a side (more with a small budget). First every tile edge (a seam) is
// simplified on its own, as a line of samples, within the error; its points become fixed vertices
// of both tiles beside it, so neighbouring tiles meet edge for edge and the surface has no cracks.
// Then each tile, on any thread, starts from its rectangle cut at its seams' points and inserts,
// one at a time, the sample farthest (vertically) from the surface, keeping the triangulation
// Delaunay, until every sample is within the error. Then blocks of 2 x 2 tiles, of 2 x 2 such
// blocks and so on up to the whole grid each remove the points on the seams between their halves
// that the surface does not need (most of them, and most tile corners, at coarse errors): a point
// goes when the hole it leaves, triangulated again, keeps every sample within the error. Each step
// depends on the samples of its tile or block alone, so the result is the same at any thread count.
// The grid's edge is never touched: it depends on its own samples alone. A budget of triangles is
// met in about one meshing: each tile's insertions form one sequence whatever the error they stop
// at, so the count at every error is read off the tiles' logs.
//
// Every test is exact: points are whole tile-local coordinates and heights whole numbers, so the
// orientation, the in-circle test and the distance of a sample from a triangle's plane (times the
// triangle's doubled area) are 64-bit integers. A sample that a plane through its neighbours holds
// has distance exactly 0 and is never inserted.

namespace {

// Small tiles stay in the cache and share the work out evenly; measured on 2049^2 and 8191^2
// grids they also gave slightly fewer triangles than tiles of 128 to 512.
constexpr int32_t kTileCells = 64;
// Tile-local coordinates stay below 2^13, so that a height (below 2^31 in size) times a doubled
// area (below 2^27) and the in-circle terms stay well inside 64 bits.
constexpr int32_t kMaxTileCells = 4096;
// A budget on a grid of at most this many samples is also met by a search of whole meshings.
constexpr int64_t kSearchedSamples = 513 * 513;

template <typename Int>
Int FloorDiv(Int a, Int b) {
  Int q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
template <typename Int>
Int CeilDiv(Int a, Int b) {
  return -FloorDiv(-a, b);
}

// The lines 0 = lines[0] < ... < lines.back() = last, cutting [0, last] into pieces of at most
// `cells`, as even as whole numbers allow.
std::vector<int32_t> CutLines(int32_t last, int32_t cells) {
  std::vector<int32_t> lines{0};
  if (last <= 0) return lines;
  const int64_t pieces = (static_cast<int64_t>(last) + cells - 1) / cells;
  for (int64_t i = 1; i <= pieces; ++i) lines.push_back(static_cast<int32_t>(i * last / pieces));
  return lines;
}

// A line of samples from first to last (both kept), simplified by splitting at the sample farthest
// from the chord while that is above tolerance. Returns the kept positions, ascending, and raises
// largest to the largest distance left.
template <typename HeightAt>
std::vector<int32_t> SimplifyLine(int32_t first, int32_t last, double tolerance, HeightAt&& heightAt,
                                  double& largest) {
  std::vector<int32_t> kept{first};
  if (last == first) return kept;
  // Segments still to look at, the leftmost on top, so points come out in order.
  std::vector<std::pair<int32_t, int32_t>> pending{{first, last}};
  while (!pending.empty()) {
    const auto [a, b] = pending.back();
    pending.pop_back();
    const int64_t ha = heightAt(a), hb = heightAt(b), length = b - a;
    int64_t best = 0;
    int32_t at = a;
    for (int32_t x = a + 1; x < b; ++x) {
      const int64_t distance = std::llabs(heightAt(x) * length - (ha * (b - x) + hb * (x - a)));
      if (distance > best) best = distance, at = x;
    }
    const double error = static_cast<double>(best) / static_cast<double>(length);
    if (best > 0 && error > tolerance) {
      pending.emplace_back(at, b);
      pending.emplace_back(a, at);
    } else {
      largest = std::max(largest, error);
      kept.push_back(b);
    }
  }
  return kept;
}

// Tile-local coordinates fit 16 bits (a tile has at most 4096 cells a side): every tile of a
// budget stays in memory at once.
struct Triangle {
  int16_t x[3], y[3];  // corners, counter-clockwise, tile-local
  int16_t candidateX, candidateY;
  int32_t next[3];  // the triangle across edge i (corner i to corner i + 1), -1 on the tile's edge
  double error;     // of the candidate; -1 when the triangle holds no sample off its corners
};

int64_t Orient(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// > 0 when d lies strictly inside the circle through a, b, c (counter-clockwise). Inline: the tiles'
// edge flips test it once a flip.
inline bool InCircle(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy, int64_t dx,
                     int64_t dy) {
  const int64_t adx = ax - dx, ady = ay - dy, bdx = bx - dx, bdy = by - dy, cdx = cx - dx, cdy = cy - dy;
  const int64_t a2 = adx * adx + ady * ady, b2 = bdx * bdx + bdy * bdy, c2 = cdx * cdx + cdy * cdy;
  return a2 * (bdx * cdy - cdx * bdy) - b2 * (adx * cdy - cdx * ady) + c2 * (adx * bdy - bdx * ady) > 0;
}

int Next(int i) {
  return i == 2 ? 0 : i + 1;
}
int Prev(int i) {
  return i == 0 ? 2 : i - 1;
}

// Narrows [first, last] to the columns of row py inside or on the closed triangle (corners
// counter-clockwise); false when none are left. Tile-local (16-bit) corners divide in 32 bits: their
// products stay below 2^26, and the narrower division is faster.
template <typename Coordinate>
bool RowSpan(const Coordinate x[3], const Coordinate y[3], int64_t py, int64_t& first, int64_t& last) {
  using Wide = std::conditional_t<sizeof(Coordinate) <= 2, int32_t, int64_t>;
  for (int k = 0; k < 3; ++k) {
    const int j = Next(k);
    const Wide ex = x[j] - x[k], ey = y[j] - y[k];
    // Inside or on edge k: ey * (x - xk) <= ex * (py - yk).
    const Wide bound = ex * static_cast<Wide>(py - y[k]);
    if (ey > 0) {
      last = std::min<int64_t>(last, x[k] + FloorDiv(bound, ey));
    } else if (ey < 0) {
      first = std::max<int64_t>(first, x[k] + CeilDiv(bound, ey));
    } else if (bound < 0) {
      return false;
    }
  }
  return first <= last;
}

// Greedy insertion inside one tile: one sequence of events, each the largest error left, whatever
// the tolerance it stops at, so that the tile at any T is a prefix of its one sequence and its count
// of triangles at every T is known from the log of the events. An event inserts the interior sample
// farthest (vertically) from its triangle. The sides are either given (their points inserted first,
// so that neighbouring tiles meet edge for edge), or events too: a piece of a side split at its
// sample farthest from the chord (the piece's error, as SimplifyLine measures it), which leaves each
// side its line simplified within T (a tile on its own, whose count estimates a whole surface's).
class TileMesher {
 public:
  // The sides given: bottom (row y0), right (column x1), top (row y1), left (column x0), absolute
  // grid positions, each list ascending and holding both corners; without them, sides are events.
  // Errors at most `floor` never become events; unlogged, a tile runs once within one error.
  using Sides = std::array<const std::vector<int32_t>*, 4>;
  TileMesher(const HeightGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1, double floor,
             const Sides& sides = {}, bool logged = true)
      : grid_(grid),
        x0_(x0),
        y0_(y0),
        tw_(x1 - x0),
        th_(y1 - y0),
        floor_(floor),
        sides_(sides),
        logged_(logged) {
    Start();
  }

  // Runs the events whose error is above threshold, while the tile has fewer than `cap` triangles.
  void Run(double threshold, size_t cap = SIZE_MAX) {
    while (!heap_.empty() && heap_[0].key > threshold && triangles_.size() < cap) RunNext();
  }
  // Runs the next event (there must be one); returns the triangles it added.
  size_t RunNext() {
    const size_t before = triangles_.size();
    const int32_t top = heap_[0].item;
    const double key = heap_[0].key;
    const uint32_t point = Step(top);
    const double low = events_.empty() ? key : std::min(key, events_.back().low);
    if (logged_) events_.push_back(Event{low, point, top, static_cast<uint32_t>(triangles_.size())});
    RescanTouched();
    return triangles_.size() - before;
  }

  // Inserts up to `steps` interior samples while their error is above the floor, the sides as they
  // stand (their pieces left out).
  void RunInterior(int64_t steps) {
    while (steps > 0 && !heap_.empty() && heap_[0].key > floor_) {
      const int32_t top = heap_[0].item;
      if (top < 0) {
        Leave(top);
        continue;
      }
      Step(top);
      RescanTouched();
      --steps;
    }
  }

  // The count below holds for every T at least this (the floor once no event is left).
  double Known() const {
    if (heap_.empty()) return floor_;
    return events_.empty() ? heap_[0].key : std::min(heap_[0].key, events_.back().low);
  }
  // The number of events before the first whose running least error is at most T.
  size_t Done(double threshold) const {
    return static_cast<size_t>(std::partition_point(events_.begin(), events_.end(),
                                                    [&](const Event& e) { return e.low > threshold; }) -
                               events_.begin());
  }

  // The running least error of event e, and the triangles it adds (running it if it has not run).
  double LowOf(size_t e) const { return e < events_.size() ? events_[e].low : Known(); }
  size_t Take(size_t e) {
    if (e == events_.size()) RunNext();
    return events_[e].triangles - (e == 0 ? startCount_ : events_[e - 1].triangles);
  }
  // The triangles the tile has when stopped at T.
  size_t CountAt(double threshold) const {
    const size_t done = Done(threshold);
    return done == 0 ? startCount_ : events_[done - 1].triangles;
  }
  // The errors of the events that come after the prefix at T (the running least), descending,
  // down to `to`.
  template <typename Visit>
  void ForEachLowIn(double to, double from, Visit&& visit) const {
    for (size_t e = Done(from); e < events_.size() && events_[e].low > to; ++e) visit(events_[e].low);
  }

  // Goes back to the tile stopped at T, by inserting the logged points again (the Delaunay
  // triangulation only, every triangle measured once at the end).
  void RewindTo(double threshold) {
    const size_t done = Done(threshold);
    if (done == events_.size()) return;
    std::vector<Event> events = std::move(events_);
    events.resize(done);
    Start();
    for (const Event& event : events) {
      Step(event.item, static_cast<int32_t>(event.point & 0xffff), static_cast<int32_t>(event.point >> 16));
      touched_.clear();
    }
    events_ = std::move(events);
    // The heap again: the pieces not split, and every triangle measured.
    heap_.clear();
    for (size_t p = 0; p < pieces_.size(); ++p) {
      const bool waiting = pieceAt_[p] >= 0;
      pieceAt_[p] = -1;
      if (waiting) Enter(~static_cast<int32_t>(p), pieces_[p].error);
    }
    heapAt_.assign(triangles_.size(), -1);
    RescanAll();
  }

  // Calls visit(corners, error) for each triangle: its corners' sample indices, and the largest
  // distance of a sample inside it off the tile's edge.
  template <typename Visit>
  void ForEachTriangle(Visit&& visit) const {
    const uint32_t w = static_cast<uint32_t>(grid_.width);
    for (const Triangle& t : triangles_) {
      uint32_t corners[3];
      for (int k = 0; k < 3; ++k)
        corners[k] = static_cast<uint32_t>(x0_ + t.x[k]) + static_cast<uint32_t>(y0_ + t.y[k]) * w;
      visit(corners, std::max(t.error, 0.0));
    }
  }
  size_t TriangleCount() const { return triangles_.size(); }
  double Cells() const { return static_cast<double>(tw_) * static_cast<double>(th_); }

 private:
  // A piece of side `side` (0 bottom, 1 right, 2 top, 3 left) from a to b (along x for 0 and 2,
  // along y for 1 and 3), tile-local, and its farthest sample.
  struct Piece {
    int32_t side, a, b, at;
    double error;  // -1 when every sample lies on the chord
  };
  // One event: the least error of the events up to it, the point it inserted (x + y * 2^16), the
  // heap item it took (a triangle, or ~piece), and the tile's triangles after it.
  struct Event {
    double low;
    uint32_t point;
    int32_t item;
    uint32_t triangles;
  };
  // A heap item with the error it was placed with: an insertion rewrites several triangles before
  // they are measured again one by one, and their half-updated errors would put the heap out of order.
  struct HeapEntry {
    double key;
    int32_t item;
  };

  // The rectangle's two triangles and its four sides as one piece each, all measured.
  void Start() {
    triangles_.clear();
    pieces_.clear();
    heap_.clear();
    heapAt_.clear();
    pieceAt_.clear();
    lastSide_ = 0;
    triangles_.push_back(Make(0, 0, tw_, 0, tw_, th_, -1, -1, 1));
    triangles_.push_back(Make(0, 0, tw_, th_, 0, th_, 0, -1, -1));
    if (sides_[0] != nullptr) {
      int32_t hint = 0;
      const auto& [bottom, right, top, left] = sides_;
      triangles_.reserve(bottom->size() + right->size() + top->size() + left->size() - 4 + 8);
      for (size_t i = 1; i + 1 < bottom->size(); ++i) hint = Insert((*bottom)[i] - x0_, 0, hint);
      for (size_t i = 1; i + 1 < right->size(); ++i) hint = Insert(tw_, (*right)[i] - y0_, hint);
      for (size_t i = 1; i + 1 < top->size(); ++i) hint = Insert((*top)[i] - x0_, th_, hint);
      for (size_t i = 1; i + 1 < left->size(); ++i) hint = Insert(0, (*left)[i] - y0_, hint);
    } else {
      AddPiece(0, 0, tw_);
      AddPiece(1, 0, th_);
      AddPiece(2, 0, tw_);
      AddPiece(3, 0, th_);
    }
    startCount_ = triangles_.size();
    RescanAll();
  }

  // Inserts the point of heap item `item` (its triangle's candidate, or its piece split); the
  // triangles it changed are left in touched_. Returns the point.
  uint32_t Step(int32_t item) {
    return item >= 0 ? Step(item, triangles_[item].candidateX, triangles_[item].candidateY)
                     : Step(item, 0, 0);
  }
  // The same with an interior point given (a triangle's candidate is measured only in a run).
  uint32_t Step(int32_t item, int32_t x, int32_t y) {
    if (item >= 0) {
      Insert(x, y, item);
    } else {
      const Piece piece = pieces_[~item];
      if (pieceAt_[~item] >= 0) Leave(item);
      const bool alongX = piece.side == 0 || piece.side == 2;
      x = alongX ? piece.at : piece.side == 1 ? tw_ : 0;
      y = alongX ? (piece.side == 0 ? 0 : th_) : piece.at;
      lastSide_ = Insert(x, y, lastSide_);
      AddPiece(piece.side, piece.a, piece.at);
      AddPiece(piece.side, piece.at, piece.b);
    }
    return static_cast<uint32_t>(x) | static_cast<uint32_t>(y) << 16;
  }

  int64_t SideHeight(int32_t side, int32_t p) const {
    switch (side) {
      case 0:
        return Height(p, 0);
      case 1:
        return Height(tw_, p);
      case 2:
        return Height(p, th_);
      default:
        return Height(0, p);
    }
  }
  // Measures a piece as SimplifyLine does, and enters it in the heap above the floor.
  void AddPiece(int32_t side, int32_t a, int32_t b) {
    const int64_t ha = SideHeight(side, a), hb = SideHeight(side, b), length = b - a;
    int64_t best = 0;
    int32_t at = a;
    for (int32_t p = a + 1; p < b; ++p) {
      const int64_t distance = std::llabs(SideHeight(side, p) * length - (ha * (b - p) + hb * (p - a)));
      if (distance > best) best = distance, at = p;
    }
    const double error = best > 0 ? static_cast<double>(best) / static_cast<double>(length) : -1.0;
    pieces_.push_back(Piece{side, a, b, at, error});
    pieceAt_.push_back(-1);
    if (error > floor_) Enter(~static_cast<int32_t>(pieces_.size() - 1), error);
  }

  // Every triangle was made or changed: each measured once, in order.
  void RescanAll() {
    touched_.clear();
    heapAt_.resize(triangles_.size(), -1);
    measured_.resize(triangles_.size(), 0);
    for (size_t t = 0; t < triangles_.size(); ++t) Rescan(static_cast<int32_t>(t));
  }
  // Each triangle touched measured once; the order does not matter, since the heap's order is total.
  void RescanTouched() {
    if (heapAt_.size() < triangles_.size()) {
      heapAt_.resize(triangles_.size(), -1);
      measured_.resize(triangles_.size(), 0);
    }
    for (int32_t t : touched_) {
      if (measured_[t] != 0) continue;
      measured_[t] = 1;
      Rescan(t);
    }
    for (int32_t t : touched_) measured_[t] = 0;
    touched_.clear();
  }
  static Triangle Make(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy, int32_t n0,
                       int32_t n1, int32_t n2) {
    const auto c = [](int32_t v) { return static_cast<int16_t>(v); };
    return Triangle{{c(ax), c(bx), c(cx)}, {c(ay), c(by), c(cy)}, 0, 0, {n0, n1, n2}, -1.0};
  }
  void Set(int32_t t, const Triangle& value) {
    triangles_[t] = value;
    touched_.push_back(t);
  }
  int32_t Add(const Triangle& value) {
    triangles_.push_back(value);
    const auto t = static_cast<int32_t>(triangles_.size() - 1);
    touched_.push_back(t);
    return t;
  }
  // The neighbour `across` pointed at `from`; it now points at `to`.
  void Relink(int32_t across, int32_t from, int32_t to) {
    if (across < 0) return;
    for (int32_t& n : triangles_[across].next) {
      if (n == from) {
        n = to;
        return;
      }
    }
  }
  int64_t Height(int32_t x, int32_t y) const {
    return grid_.samples[static_cast<size_t>(x0_ + x) + static_cast<size_t>(y0_ + y) * grid_.width];
  }

  // The triangle holding (px, py), walking from hint towards it.
  int32_t Locate(int32_t px, int32_t py, int32_t t) const {
    for (;;) {
      const Triangle& tri = triangles_[t];
      int k = 0;
      for (; k < 3; ++k) {
        const int j = Next(k);
        if (Orient(tri.x[k], tri.y[k], tri.x[j], tri.y[j], px, py) < 0) break;
      }
      if (k == 3) return t;
      t = tri.next[k];
    }
  }
  // Inserts the point and restores the Delaunay property; returns a triangle that has it as a corner.
  int32_t Insert(int32_t px, int32_t py, int32_t hint) {
    const int32_t t = Locate(px, py, hint);
    const Triangle old = triangles_[t];
    int onEdge = -1;
    for (int k = 0; k < 3; ++k) {
      const int j = Next(k);
      if (Orient(old.x[k], old.y[k], old.x[j], old.y[j], px, py) == 0) onEdge = k;
    }
    flips_.clear();
    if (onEdge < 0) {
      // a, b, c become (a, b, p), (b, c, p), (c, a, p).
      const int32_t t1 = static_cast<int32_t>(triangles_.size()), t2 = t1 + 1;
      Set(t, Make(old.x[0], old.y[0], old.x[1], old.y[1], px, py, old.next[0], t1, t2));
      Add(Make(old.x[1], old.y[1], old.x[2], old.y[2], px, py, old.next[1], t2, t));
      Add(Make(old.x[2], old.y[2], old.x[0], old.y[0], px, py, old.next[2], t, t1));
      Relink(old.next[1], t, t1);
      Relink(old.next[2], t, t2);
      flips_.push_back(t), flips_.push_back(t1), flips_.push_back(t2);
    } else {
      // p on edge a -> b of t = (a, b, c), with u = (b, a, d) across: (c, a, p), (c, p, b) and
      // (d, b, p), (d, p, a).
      const int ia = onEdge, ib = Next(onEdge), ic = Prev(onEdge);
      const int32_t ax = old.x[ia], ay = old.y[ia], bx = old.x[ib], by = old.y[ib], cx = old.x[ic],
                    cy = old.y[ic];
      const int32_t u = old.next[ia];
      const int32_t t1 = static_cast<int32_t>(triangles_.size());
      if (u < 0) {
        Set(t, Make(cx, cy, ax, ay, px, py, old.next[ic], -1, t1));
        Add(Make(cx, cy, px, py, bx, by, t, -1, old.next[ib]));
        Relink(old.next[ib], t, t1);
        flips_.push_back(t), flips_.push_back(t1);
      } else {
        const Triangle across = triangles_[u];
        int ja = 0;
        while (across.next[ja] != t) ++ja;  // u's edge b -> a
        const int jd = Prev(ja);
        const int32_t dx = across.x[jd], dy = across.y[jd];
        const int32_t uToAD = across.next[Next(ja)];  // u's edge a -> d
        const int32_t uToDB = across.next[jd];        // u's edge d -> b
        const int32_t u1 = t1 + 1;
        Set(t, Make(cx, cy, ax, ay, px, py, old.next[ic], u1, t1));
        Add(Make(cx, cy, px, py, bx, by, t, u, old.next[ib]));
        Set(u, Make(dx, dy, bx, by, px, py, uToDB, t1, u1));
        Add(Make(dx, dy, px, py, ax, ay, u, t, uToAD));
        Relink(old.next[ib], t, t1);
        Relink(uToAD, u, u1);
        flips_.push_back(t), flips_.push_back(t1), flips_.push_back(u), flips_.push_back(u1);
      }
    }
    // Each triangle on the stack has p as its corner 2 and edge 0 opposite it.
    while (!flips_.empty()) {
      const int32_t s = flips_.back();
      flips_.pop_back();
      Legalize(s, px, py);
    }
    return t;
  }

  // Flips the edge of s opposite p while the point across lies inside s's circle.
  void Legalize(int32_t s, int32_t px, int32_t py) {
    const Triangle tri = triangles_[s];
    int ip = 0;
    while (tri.x[ip] != px || tri.y[ip] != py) ++ip;
    const int ia = Next(ip), ib = Next(ia);  // the edge a -> b faces p
    const int32_t u = tri.next[ia];
    if (u < 0) return;
    const Triangle across = triangles_[u];
    int ja = 0;
    while (across.next[ja] != s) ++ja;  // u's edge b -> a
    const int jd = Prev(ja);
    const int32_t ax = tri.x[ia], ay = tri.y[ia], bx = tri.x[ib], by = tri.y[ib];
    const int32_t dx = across.x[jd], dy = across.y[jd];
    if (!InCircle(ax, ay, bx, by, px, py, dx, dy)) return;
    // (a, b, p) and (b, a, d) become (p, a, d) and (p, d, b).
    const int32_t sToPA = tri.next[ip];  // s's edge p -> a
    const int32_t sToBP = tri.next[ib];  // s's edge b -> p
    const int32_t uToAD = across.next[Next(ja)];
    const int32_t uToDB = across.next[jd];
    Set(s, Make(px, py, ax, ay, dx, dy, sToPA, uToAD, u));
    Set(u, Make(px, py, dx, dy, bx, by, s, uToDB, sToBP));
    Relink(uToAD, u, s);
    Relink(sToBP, s, u);
    flips_.push_back(s);
    flips_.push_back(u);
  }

  // The sample of t farthest from its plane, off the tile's edge (the seams hold those).
  void Rescan(int32_t t) {
    Triangle& tri = triangles_[t];
    const int64_t ax = tri.x[0], ay = tri.y[0], bx = tri.x[1], by = tri.y[1], cx = tri.x[2], cy = tri.y[2];
    const int64_t area = Orient(ax, ay, bx, by, cx, cy);  // > 0
    const int64_t ha = Height(tri.x[0], tri.y[0]), hb = Height(tri.x[1], tri.y[1]),
                  hc = Height(tri.x[2], tri.y[2]);
    const int32_t rowFirst = std::max<int32_t>(1, std::min({tri.y[0], tri.y[1], tri.y[2]}));
    const int32_t rowLast = std::min<int32_t>(th_ - 1, std::max({tri.y[0], tri.y[1], tri.y[2]}));
    // interpolated(p) * area = ha * Orient(b, c, p) + hb * Orient(c, a, p) + hc * Orient(a, b, p): linear
    // in p.x with this step.
    const int64_t step = -(ha * (cy - by) + hb * (ay - cy) + hc * (by - ay));
    int64_t best = 0;
    int32_t bestX = 0, bestY = 0;
    for (int32_t py = rowFirst; py <= rowLast; ++py) {
      int64_t first = 1, last = tw_ - 1;
      if (!RowSpan(tri.x, tri.y, py, first, last)) continue;
      int64_t interpolated = ha * Orient(bx, by, cx, cy, first, py) + hb * Orient(cx, cy, ax, ay, first, py) +
                             hc * Orient(ax, ay, bx, by, first, py);
      const int32_t* row = grid_.samples.data() + static_cast<size_t>(x0_) +
                           static_cast<size_t>(y0_ + py) * static_cast<size_t>(grid_.width);
      for (int64_t px = first; px <= last; ++px, interpolated += step) {
        const int64_t distance = std::llabs(row[px] * area - interpolated);
        if (distance > best) {
          best = distance;
          bestX = static_cast<int32_t>(px);
          bestY = py;
        }
      }
    }
    tri.candidateX = static_cast<int16_t>(bestX);
    tri.candidateY = static_cast<int16_t>(bestY);
    tri.error = best > 0 ? static_cast<double>(best) / static_cast<double>(area) : -1.0;
    if (tri.error > floor_) {
      Enter(t, tri.error);
    } else if (heapAt_[t] >= 0) {
      Leave(t);
    }
  }

  // Heap items: a triangle t >= 0, or piece p as ~p.
  int32_t& PlaceOf(int32_t item) { return item >= 0 ? heapAt_[item] : pieceAt_[~item]; }

  // Puts the item in the heap with this key, or moves it to the key's place.
  void Enter(int32_t item, double key) {
    int32_t& at = PlaceOf(item);
    if (at < 0) {
      at = static_cast<int32_t>(heap_.size());
      heap_.push_back(HeapEntry{key, item});
    } else {
      heap_[at].key = key;
    }
    Up(at);
    Down(PlaceOf(item));
  }
  void Leave(int32_t item) {
    const int32_t at = PlaceOf(item);
    const HeapEntry moved = heap_.back();
    heap_.pop_back();
    PlaceOf(item) = -1;
    if (moved.item != item) {
      Place(at, moved);
      Up(at);
      Down(PlaceOf(moved.item));
    }
  }

  // The heap's order: larger error first, then the lower item number.
  static bool Before(const HeapEntry& a, const HeapEntry& b) {
    return a.key > b.key || (a.key == b.key && a.item < b.item);
  }
  void Place(int32_t at, const HeapEntry& entry) {
    heap_[at] = entry;
    PlaceOf(entry.item) = at;
  }
  void Up(int32_t at) {
    const HeapEntry e = heap_[at];
    while (at > 0) {
      const int32_t parent = (at - 1) / 2;
      if (!Before(e, heap_[parent])) break;
      Place(at, heap_[parent]);
      at = parent;
    }
    Place(at, e);
  }
  void Down(int32_t at) {
    const HeapEntry e = heap_[at];
    const auto size = static_cast<int32_t>(heap_.size());
    for (;;) {
      int32_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && Before(heap_[child + 1], heap_[child])) ++child;
      if (!Before(heap_[child], e)) break;
      Place(at, heap_[child]);
      at = child;
    }
    Place(at, e);
  }

  const HeightGrid& grid_;
  const int32_t x0_, y0_, tw_, th_;
  const double floor_;
  const Sides sides_;
  const bool logged_;
  size_t startCount_ = 2;  // the triangles before the first event
  std::vector<Triangle> triangles_;
  std::vector<Piece> pieces_;     // every piece of the sides made so far, split or not
  std::vector<HeapEntry> heap_;   // items whose error is above the floor
  std::vector<int32_t> heapAt_;   // each triangle's place in heap_, -1 when not in it
  std::vector<int32_t> pieceAt_;  // each piece's place in heap_
  std::vector<Event> events_;
  int32_t lastSide_ = 0;  // the triangle of the last side point, where the next one's walk starts
  std::vector<int32_t> touched_;
  std::vector<uint8_t> measured_;  // 1 for the touched triangles measured in this step
  std::vector<int32_t> flips_;
};

// The scan's rows run four samples a step where the machine has the instructions for it (one
// function, chosen when the program starts: the same integers either way).
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define SCARPWORK_WIDE_ROWS __attribute__((target_clones("avx2", "default")))
#else
#define SCARPWORK_WIDE_ROWS
#endif

// Whether every sample of the closed triangle (global positions, counter-clockwise) lies within
// `bound` (vertically) of its plane; `largest` is then the largest distance. Stops at the first row
// past the bound. With a stride, only every stride-th row and column (a quick test that can only
// fail early; `largest` is then of those alone).
SCARPWORK_WIDE_ROWS bool TriangleWithin(const HeightGrid& grid, const int64_t x[3], const int64_t y[3],
                                        double bound, double& largest, int64_t stride = 1) {
  const int64_t area = Orient(x[0], y[0], x[1], y[1], x[2], y[2]);
  const int64_t h[3] = {grid.samples[static_cast<size_t>(x[0] + y[0] * grid.width)],
                        grid.samples[static_cast<size_t>(x[1] + y[1] * grid.width)],
                        grid.samples[static_cast<size_t>(x[2] + y[2] * grid.width)]};
  const int64_t step = -(h[0] * (y[2] - y[1]) + h[1] * (y[0] - y[2]) + h[2] * (y[1] - y[0]));
  int64_t best = 0;
  const int64_t rowFirst = std::min({y[0], y[1], y[2]}), rowLast = std::max({y[0], y[1], y[2]});
  const int64_t columnFirst = std::min({x[0], x[1], x[2]}), columnLast = std::max({x[0], x[1], x[2]});
  for (int64_t py = rowFirst; py <= rowLast; py += stride) {
    int64_t first = columnFirst, last = columnLast;
    if (!RowSpan(x, y, py, first, last)) continue;
    int64_t interpolated = h[0] * Orient(x[1], y[1], x[2], y[2], first, py) +
                           h[1] * Orient(x[2], y[2], x[0], y[0], first, py) +
                           h[2] * Orient(x[0], y[0], x[1], y[1], first, py);
    const int32_t* row = grid.samples.data() + static_cast<size_t>(py) * static_cast<size_t>(grid.width);
    if (stride == 1) {
      const int64_t n = last - first + 1;
      const int32_t* r = row + first;
      int64_t rowBest = 0;
      for (int64_t i = 0; i < n; ++i) {
        const int64_t d = static_cast<int64_t>(r[i]) * area - (interpolated + i * step);
        rowBest = std::max(rowBest, d < 0 ? -d : d);
      }
      best = std::max(best, rowBest);
    } else {
      for (int64_t px = first; px <= last; px += stride, interpolated += stride * step)
        best = std::max<int64_t>(best, std::llabs(row[px] * area - interpolated));
    }
    if (static_cast<double>(best) / static_cast<double>(area) > bound) return false;
  }
  largest = static_cast<double>(best) / static_cast<double>(area);
  return true;
}

// Triangles as three sample indices each and the largest distance of a sample inside from each.
struct TriangleList {
  std::vector<uint32_t> corners;
  std::vector<double> errors;
};

// A tile or a block of tiles: its triangles with a corner on the cross of a larger block round it
// (open: that block may remove the corner), and the others (done).
struct Block {
  std::vector<TriangleList> open;  // open[k]: for the block of level k round this one (none: empty)
  std::vector<uint32_t> done;
};

// The rectangle of a block in grid positions, and its cross: the seams between its halves.
struct BlockFrame {
  int32_t x0, y0, x1, y1;
  int32_t crossX = -1, crossY = -1;  // -1 where the block has one half that way
};

// A sample index's column and row, by a multiplication in place of two divisions (the tiles and
// blocks ask for every corner of every triangle).
class GridPositions {
 public:
  explicit GridPositions(int32_t width)
      : width_(static_cast<uint32_t>(width)), reciprocal_(1.0 / static_cast<double>(width)) {}
  void At(uint32_t v, int32_t& x, int32_t& y) const {
    // (v + 0.5) / width lies at least 0.5 / width from a whole number, and the product's error is
    // below 2^32 / width * 2^-52: its whole part is the row.
    const auto row = static_cast<uint32_t>((static_cast<double>(v) + 0.5) * reciprocal_);
    y = static_cast<int32_t>(row);
    x = static_cast<int32_t>(v - row * width_);
  }

 private:
  uint32_t width_;
  double reciprocal_;
};

// Removes, within a block, the seam points on its cross that no sample needs: a point goes when
// the hole it leaves, triangulated again (Delaunay ears of its neighbours' polygon), keeps every
// sample inside within the bound. Points are tried along the cross (its column upwards, then its
// row rightwards), so the result depends on the block's triangles alone.
class CrossMerger {
 public:
  CrossMerger(const HeightGrid& grid, const GridPositions& positions, const BlockFrame& frame, double bound)
      : grid_(grid), positions_(positions), frame_(frame), bound_(bound) {
    columnSlots_ = frame.crossX >= 0 ? std::max(frame.y1 - frame.y0 - 1, 0) : 0;
    const int32_t rowSlots = frame.crossY >= 0 ? std::max(frame.x1 - frame.x0 - 1, 0) : 0;
    first_.assign(static_cast<size_t>(columnSlots_ + rowSlots) + 1, 0);
  }

  // Takes in a child's open triangles.
  void Add(const TriangleList& part) {
    corners_.insert(corners_.end(), part.corners.begin(), part.corners.end());
    errors_.insert(errors_.end(), part.errors.begin(), part.errors.end());
    alive_.resize(errors_.size(), 1);
  }

  // Removes what can go; removed(v) is told of each point that goes.
  template <typename Removed>
  void Run(Removed&& removed) {
    // The triangles round each point of the cross, in order: counted, then placed.
    for (uint32_t v : corners_) {
      const int32_t slot = Slot(v);
      if (slot >= 0) ++first_[static_cast<size_t>(slot) + 1];
    }
    for (size_t s = 1; s < first_.size(); ++s) first_[s] += first_[s - 1];
    incident_.resize(first_.back());
    std::vector<int32_t> fill(first_.begin(), first_.end() - 1);
    for (size_t i = 0; i < corners_.size(); ++i) {
      const int32_t slot = Slot(corners_[i]);
      if (slot >= 0)
        incident_[static_cast<size_t>(fill[static_cast<size_t>(slot)]++)] = static_cast<int32_t>(i / 3);
    }
    added_.assign(first_.size() - 1, -1);
    for (size_t slot = 0; slot + 1 < first_.size(); ++slot) {
      if (first_[slot] == first_[slot + 1]) continue;
      const auto s = static_cast<int32_t>(slot);
      const int32_t x = s < columnSlots_ ? frame_.crossX : frame_.x0 + 1 + s - columnSlots_;
      const int32_t y = s < columnSlots_ ? frame_.y0 + 1 + s : frame_.crossY;
      const uint32_t point =
          static_cast<uint32_t>(x) + static_cast<uint32_t>(y) * static_cast<uint32_t>(grid_.width);
      if (TryRemove(point, slot)) removed(point);
    }
  }

  // Calls visit(corners, error) for each triangle left.
  template <typename Visit>
  void ForEachTriangle(Visit&& visit) const {
    for (size_t t = 0; t < errors_.size(); ++t)
      if (alive_[t]) visit(&corners_[3 * t], errors_[t]);
  }

 private:
  // The point's place along the cross, -1 off it (or on the block's rim).
  int32_t Slot(uint32_t v) const {
    int32_t x, y;
    positions_.At(v, x, y);
    if (x <= frame_.x0 || x >= frame_.x1 || y <= frame_.y0 || y >= frame_.y1) return -1;
    if (x == frame_.crossX) return y - frame_.y0 - 1;
    if (y == frame_.crossY) return columnSlots_ + x - frame_.x0 - 1;
    return -1;
  }

  bool TryRemove(uint32_t v, size_t slot) {
    // The triangles round v, and the polygon of its neighbours, counter-clockwise.
    around_.clear();
    for (int32_t i = first_[slot]; i < first_[slot + 1]; ++i) {
      const int32_t t = incident_[static_cast<size_t>(i)];
      if (alive_[static_cast<size_t>(t)]) around_.push_back(t);
    }
    for (int32_t link = added_[slot]; link >= 0; link = links_[static_cast<size_t>(link)].second) {
      const int32_t t = links_[static_cast<size_t>(link)].first;
      if (alive_[static_cast<size_t>(t)]) around_.push_back(t);
    }
    const size_t k = around_.size();
    if (k < 3) return false;
    edges_.clear();
    for (int32_t t : around_) {
      const uint32_t* c = &corners_[3 * static_cast<size_t>(t)];
      const int at = c[0] == v ? 0 : c[1] == v ? 1 : 2;
      edges_.emplace_back(c[Next(at)], c[Prev(at)]);
    }
    polygon_.assign(1, edges_[0].first);
    for (size_t step = 0; step < k; ++step) {
      const uint32_t from = polygon_.back();
      const auto found =
          std::find_if(edges_.begin(), edges_.end(), [&](const auto& e) { return e.first == from; });
      if (found == edges_.end()) return false;
      polygon_.push_back(found->second);
    }
    if (polygon_.back() != polygon_.front()) return false;
    polygon_.pop_back();
    if (polygon_.size() != k) return false;
    px_.resize(k);
    py_.resize(k);
    order_.resize(k);
    for (size_t i = 0; i < k; ++i) {
      int32_t x, y;
      positions_.At(polygon_[i], x, y);
      px_[i] = x, py_[i] = y;
      order_[i] = static_cast<int32_t>(i);
    }

    // Ears: convex, holding no other neighbour; a Delaunay one (no neighbour in its circle) first.
    // order_ holds the polygon's places still in it.
    made_.clear();
    int32_t vx, vy;
    positions_.At(v, vx, vy);
    bool vHeld = false;
    while (order_.size() >= 3) {
      const size_t n = order_.size();
      size_t chosen = n, anyEar = n;
      for (size_t i = 0; i < n; ++i) {
        const int32_t a = order_[(i + n - 1) % n], b = order_[i], c = order_[(i + 1) % n];
        const int64_t ax = px_[a], ay = py_[a], bx = px_[b], by = py_[b], cx = px_[c], cy = py_[c];
        if (Orient(ax, ay, bx, by, cx, cy) <= 0) continue;
        bool holds = false, inCircle = false;
        for (size_t j = 0; j < n; ++j) {
          const int32_t q = order_[j];
          if (q == a || q == b || q == c) continue;
          const int64_t qx = px_[q], qy = py_[q];
          if (Orient(ax, ay, bx, by, qx, qy) >= 0 && Orient(bx, by, cx, cy, qx, qy) >= 0 &&
              Orient(cx, cy, ax, ay, qx, qy) >= 0) {
            holds = true;
            break;
          }
          inCircle = inCircle || InCircle(ax, ay, bx, by, cx, cy, qx, qy);
        }
        if (holds) continue;
        if (anyEar == n) anyEar = i;
        if (!inCircle) {
          chosen = i;
          break;
        }
      }
      if (chosen == n) chosen = anyEar;
      if (chosen == n) return false;
      made_.push_back({order_[(chosen + n - 1) % n], order_[chosen], order_[(chosen + 1) % n]});
      order_.erase(order_.begin() + static_cast<std::ptrdiff_t>(chosen));
      // The removed sample, in the first ear that holds it.
      if (!vHeld) {
        if (!SampleWithin(vx, vy, made_.size() - 1, vHeld)) return false;
      }
    }
    // A hole that cannot go nearly always shows it at the removed sample (above), on the cross's line
    // through it or on a sparse lattice of samples, far sooner than a whole scan; the whole one
    // decides, and measures.
    if (!LineWithin(vx, vy, vx == frame_.crossX)) return false;
    for (const auto& ear : made_) {
      const int64_t xs[3] = {px_[ear[0]], px_[ear[1]], px_[ear[2]]},
                    ys[3] = {py_[ear[0]], py_[ear[1]], py_[ear[2]]};
      double error = 0.0;
      if (!TriangleWithin(grid_, xs, ys, bound_, error, kSparse)) return false;
    }
    madeErrors_.clear();
    for (const auto& ear : made_) {
      const int64_t xs[3] = {px_[ear[0]], px_[ear[1]], px_[ear[2]]},
                    ys[3] = {py_[ear[0]], py_[ear[1]], py_[ear[2]]};
      double error = 0.0;
      if (!TriangleWithin(grid_, xs, ys, bound_, error)) return false;
      madeErrors_.push_back(error);
    }
    for (int32_t t : around_) alive_[static_cast<size_t>(t)] = 0;
    for (size_t m = 0; m < made_.size(); ++m) {
      const auto t = static_cast<int32_t>(errors_.size());
      for (int32_t place : made_[m]) {
        const uint32_t c = polygon_[static_cast<size_t>(place)];
        corners_.push_back(c);
        const int32_t s = Slot(c);
        if (s < 0) continue;
        links_.emplace_back(t, added_[static_cast<size_t>(s)]);
        added_[static_cast<size_t>(s)] = static_cast<int32_t>(links_.size() - 1);
      }
      errors_.push_back(madeErrors_[m]);
      alive_.push_back(1);
    }
    return true;
  }

  // Whether the sample at (x, y) lies within the bound of the first of the ears from `from` on that
  // holds it; `inside` tells whether one does.
  bool SampleWithin(int64_t x, int64_t y, size_t from, bool& inside) const {
    inside = false;
    for (size_t m = from; m < made_.size(); ++m) {
      const auto& ear = made_[m];
      const int64_t ax = px_[ear[0]], ay = py_[ear[0]], bx = px_[ear[1]], by = py_[ear[1]], cx = px_[ear[2]],
                    cy = py_[ear[2]];
      const int64_t wa = Orient(bx, by, cx, cy, x, y), wb = Orient(cx, cy, ax, ay, x, y),
                    wc = Orient(ax, ay, bx, by, x, y);
      if (wa < 0 || wb < 0 || wc < 0) continue;
      inside = true;
      const int64_t area = wa + wb + wc;
      const auto height = [&](int32_t place) {
        return static_cast<int64_t>(grid_.samples[polygon_[static_cast<size_t>(place)]]);
      };
      const int64_t sample = grid_.samples[static_cast<size_t>(x + y * grid_.width)];
      const int64_t distance =
          std::llabs(sample * area - (height(ear[0]) * wa + height(ear[1]) * wb + height(ear[2]) * wc));
      return !(static_cast<double>(distance) / static_cast<double>(area) > bound_);
    }
    return true;
  }

  // Whether the samples of the cross's line through (x, y), outwards from it while the hole holds
  // them, lie within the bound: the seam was simplified round the point, so they are the likeliest to
  // leave it.
  bool LineWithin(int64_t x, int64_t y, bool alongColumn) const {
    for (const int64_t step : {-1, 1}) {
      for (int64_t at = step;; at += step) {
        const int64_t sx = alongColumn ? x : x + at, sy = alongColumn ? y + at : y;
        bool inside = false;
        if (!SampleWithin(sx, sy, 0, inside)) return false;
        if (!inside) break;
      }
    }
    return true;
  }

  // The quick test's lattice.
  static constexpr int64_t kSparse = 4;

  const HeightGrid& grid_;
  const GridPositions& positions_;
  const BlockFrame frame_;
  const double bound_;
  int32_t columnSlots_ = 0;  // the cross's column holds slots [0, columnSlots_), its row the rest
  std::vector<uint32_t> corners_;
  std::vector<double> errors_;
  std::vector<uint8_t> alive_;
  // The triangles round each slot's point: incident_[first_[s], first_[s + 1]) from the children, then
  // a chain through links_ (triangle, next link; -1 ends it) from added_[s] for those made here.
  std::vector<int32_t> first_;
  std::vector<int32_t> incident_;
  std::vector<int32_t> added_;
  std::vector<std::pair<int32_t, int32_t>> links_;
  // Buffers of one removal: the triangles round the point, the polygon round it (its points, their
  // columns and rows), its places still to cut and the triangles made (places in the polygon).
  std::vector<int32_t> around_;
  std::vector<std::pair<uint32_t, uint32_t>> edges_;
  std::vector<uint32_t> polygon_;
  std::vector<int64_t> px_, py_;
  std::vector<int32_t> order_;
  std::vector<std::array<int32_t, 3>> made_;
  std::vector<double> madeErrors_;
};

struct Tiling {
  std::vector<int32_t> columns;  // the tiles' column lines
  std::vector<int32_t> rows;     // their row lines
};

Tiling TilingFor(const HeightGrid& grid, const AdaptiveBounds& bounds) {
  const int64_t columns = std::max(grid.width - 1, 1), rows = std::max(grid.height - 1, 1);
  const auto tilesFor = [&](int64_t cells) {
    return ((columns + cells - 1) / cells) * ((rows + cells - 1) / cells);
  };
  int64_t cells = bounds.tileCells > 0 ? bounds.tileCells : kTileCells;
  if (bounds.maxTriangles && bounds.tileCells <= 0) {
    // A tile takes two triangles at least: with a small budget, fewer and larger tiles, 16 triangles
    // a tile at least (the seams' points that the surface does not need go afterwards).
    const int64_t allowed = std::max<int64_t>(1, *bounds.maxTriangles / 16);
    while (cells < kMaxTileCells && tilesFor(cells) > allowed) cells += std::max<int64_t>(1, cells / 8);
  }
  cells = std::min<int64_t>(cells, kMaxTileCells);
  return Tiling{CutLines(grid.width - 1, static_cast<int32_t>(cells)),
                CutLines(grid.height - 1, static_cast<int32_t>(cells))};
}

// The seams within one tolerance: lines[j * tileColumns + i] runs along row ys[j] over tile column
// i; lines[horizontalCount + j * xs.size() + i] along column xs[i] over tile row j. A
// one-sample-wide grid has one line of each.
struct Seams {
  std::vector<std::vector<int32_t>> lines;
  std::vector<double> errors;  // the largest distance of a sample of each line from it
  size_t horizontalCount = 0, perRow = 1, columnLines = 1;

  const std::vector<int32_t>& Horizontal(size_t j, size_t i) const { return lines[j * perRow + i]; }
  const std::vector<int32_t>& Vertical(size_t j, size_t i) const {
    return lines[horizontalCount + j * columnLines + i];
  }
};

Seams SeamsAt(const HeightGrid& grid, const Tiling& tiling, double tolerance, unsigned threads) {
  const auto& xs = tiling.columns;
  const auto& ys = tiling.rows;
  Seams seams;
  seams.perRow = std::max<size_t>(xs.size() - 1, 1);
  seams.columnLines = xs.size();
  seams.horizontalCount = ys.size() * seams.perRow;
  const size_t verticalCount = xs.size() * std::max<size_t>(ys.size() - 1, 1);
  seams.lines.resize(seams.horizontalCount + verticalCount);
  seams.errors.assign(seams.lines.size(), 0.0);
  ParallelFor(seams.lines.size(), threads, [&](size_t seam) {
    if (seam < seams.horizontalCount) {
      const int32_t y = ys[seam / seams.perRow];
      const size_t i = seam % seams.perRow;
      const int32_t first = xs[std::min(i, xs.size() - 1)], last = xs[std::min(i + 1, xs.size() - 1)];
      seams.lines[seam] = SimplifyLine(
          first, last, tolerance, [&](int32_t x) { return static_cast<int64_t>(grid.At(x, y)); },
          seams.errors[seam]);
    } else {
      const size_t index = seam - seams.horizontalCount;
      const int32_t x = xs[index % xs.size()];
      const size_t j = index / xs.size();
      const int32_t first = ys[std::min(j, ys.size() - 1)], last = ys[std::min(j + 1, ys.size() - 1)];
      seams.lines[seam] = SimplifyLine(
          first, last, tolerance, [&](int32_t y) { return static_cast<int64_t>(grid.At(x, y)); },
          seams.errors[seam]);
    }
  });
  return seams;
}

// How the blocks thin out the seams' points: within the tolerance, or within the largest error the
// tiles and seams left (so that it does not grow).
enum class Thinning { kToTolerance, kToLargestError };

// The surface on these seams: each tile's triangles from meshTile(tile, visit), which calls
// visit(corners, error) for each, then the blocks' removals.
template <typename MeshTile>
AdaptiveSurface Assemble(const HeightGrid& grid, const Tiling& tiling, const Seams& seams, Thinning thinning,
                         double tolerance, unsigned threads, MeshTile&& meshTile) {
  AdaptiveSurface surface;
  surface.width = grid.width;
  surface.height = grid.height;
  const auto& xs = tiling.columns;
  const auto& ys = tiling.rows;
  const size_t tileColumns = xs.size() - 1, tileRows = ys.size() - 1;
  const size_t horizontalCount = seams.horizontalCount;
  const std::vector<double>& seamErrors = seams.errors;
  for (double error : seamErrors) surface.largestError = std::max(surface.largestError, error);

  // The grid's edge, from the seams along it.
  const auto joined = [](std::vector<int32_t>& out, const std::vector<int32_t>& part) {
    out.insert(out.end(), part.begin() + (out.empty() ? 0 : 1), part.end());
  };
  for (size_t i = 0; i < std::max<size_t>(tileColumns, 1); ++i) {
    joined(surface.frontColumns, seams.Horizontal(0, i));
    joined(surface.backColumns, seams.Horizontal(ys.size() - 1, i));
  }
  for (size_t j = 0; j < std::max<size_t>(tileRows, 1); ++j) {
    joined(surface.leftRows, seams.Vertical(j, 0));
    joined(surface.rightRows, seams.Vertical(j, xs.size() - 1));
  }
  if (tileColumns == 0 || tileRows == 0) return surface;

  const size_t tiles = tileColumns * tileRows;
  // Blocks of 2 x 2 tiles, then of 2 x 2 such blocks, up to the whole grid, each removing the seam
  // points on its cross that no sample needs (at the error asked, or with a budget the largest the
  // tiles left). Seams are made before the tiles fill in, so that tiles on any thread meet; many of
  // their points, and the tiles' corners, hold nothing the surface needs once the tiles are done.
  // Level k > 0 holds the blocks of 2^k tiles a side; level 0 the tiles.
  struct Level {
    size_t span, columns, rows;
  };
  std::vector<Level> shape{{1, tileColumns, tileRows}};
  for (size_t span = 2; span / 2 < std::max(tileColumns, tileRows); span *= 2)
    shape.push_back({span, (tileColumns + span - 1) / span, (tileRows + span - 1) / span});
  std::vector<std::vector<Block>> levels{std::vector<Block>(tiles)};
  std::vector<std::vector<double>> levelErrors{std::vector<double>(tiles, 0.0)};
  std::vector<std::vector<int64_t>> levelTriangles{std::vector<int64_t>(tiles, 0)};  // the tiles' inside
  std::vector<std::unique_ptr<std::atomic<int>[]>> waiting;  // the children each block waits for
  for (size_t k = 1; k < shape.size(); ++k) {
    const size_t count = shape[k].columns * shape[k].rows;
    levels.emplace_back(count);
    levelErrors.emplace_back(count, 0.0);
    levelTriangles.emplace_back(count, 0);
    waiting.push_back(std::make_unique<std::atomic<int>[]>(count));
    for (size_t b = 0; b < count; ++b) {
      const size_t bi = b % shape[k].columns, bj = b / shape[k].columns;
      const int across = 2 * bi + 1 < shape[k - 1].columns ? 2 : 1;
      const int down = 2 * bj + 1 < shape[k - 1].rows ? 2 : 1;
      waiting.back()[b].store(across * down, std::memory_order_relaxed);
    }
  }
  // The level whose blocks have a seam column or row on their cross: the seam between tiles i - 1
  // and i at level 1 + (the times 2 divides i). A tile corner goes at the higher of its two; the
  // grid's edge never.
  std::vector<uint8_t> columnLevel(static_cast<size_t>(grid.width), 0),
      rowLevel(static_cast<size_t>(grid.height), 0);
  if (shape.size() > 1) {
    for (size_t i = 1; i < tileColumns; ++i)
      columnLevel[static_cast<size_t>(xs[i])] = static_cast<uint8_t>(1 + std::countr_zero(i));
    for (size_t j = 1; j < tileRows; ++j)
      rowLevel[static_cast<size_t>(ys[j])] = static_cast<uint8_t>(1 + std::countr_zero(j));
  }
  const GridPositions positions(grid.width);
  // Fills a block of level `from` from each(visit), which calls visit(corners, error) for its
  // triangles: each goes to the lowest level above whose cross holds one of its corners, or is done.
  // They go to this thread's lists first, so that the block's lists take their size exactly (the
  // tiles' hold most of the surface).
  const auto fill = [&](auto&& each, size_t from, Block& block, double& doneError) {
    thread_local std::vector<TriangleList> open;
    thread_local std::vector<uint32_t> done;
    open.resize(std::max(open.size(), shape.size()));
    for (TriangleList& list : open) list.corners.clear(), list.errors.clear();
    done.clear();
    each([&](const uint32_t corners[3], double error) {
      size_t to = shape.size();
      for (int k = 0; k < 3; ++k) {
        int32_t x, y;
        positions.At(corners[k], x, y);
        const size_t level = std::max(columnLevel[static_cast<size_t>(x)], rowLevel[static_cast<size_t>(y)]);
        const bool onEdge = x == 0 || y == 0 || x == grid.width - 1 || y == grid.height - 1;
        if (level > from && !onEdge) to = std::min(to, level);
      }
      std::vector<uint32_t>& into = to < shape.size() ? open[to].corners : done;
      into.push_back(corners[0]), into.push_back(corners[1]), into.push_back(corners[2]);
      if (to < shape.size()) {
        open[to].errors.push_back(error);
      } else {
        doneError = std::max(doneError, error);
      }
    });
    block.open.clear();
    for (size_t k = from + 1; k < shape.size(); ++k) {
      if (open[k].errors.empty()) continue;
      block.open.resize(shape.size());
      block.open[k].corners.assign(open[k].corners.begin(), open[k].corners.end());
      block.open[k].errors.assign(open[k].errors.begin(), open[k].errors.end());
    }
    block.done.assign(done.begin(), done.end());
    // A one-tile surface would keep the whole of it here.
    constexpr size_t kKept = size_t{1} << 20;
    if (done.capacity() > kKept) std::vector<uint32_t>().swap(done);
    for (TriangleList& list : open)
      if (list.corners.capacity() > kKept) list = TriangleList{};
  };
  // The points removed, a bit each (blocks side by side may share a word).
  std::vector<uint64_t> gone(shape.size() > 1 ? (grid.samples.size() + 63) / 64 : 0, 0);
  double bound = tolerance;
  const auto merge = [&](size_t k, size_t b) {
    const size_t span = shape[k].span, half = span / 2;
    const size_t bi = b % shape[k].columns, bj = b / shape[k].columns;
    const size_t i0 = bi * span, j0 = bj * span;
    const size_t i1 = std::min(i0 + span, tileColumns), j1 = std::min(j0 + span, tileRows);
    BlockFrame frame{xs[i0], ys[j0], xs[i1], ys[j1]};
    if (i0 + half < i1) frame.crossX = xs[i0 + half];
    if (j0 + half < j1) frame.crossY = ys[j0 + half];
    // The cross's points (all of them are the seams' still), and the triangles of the tiles inside.
    int64_t points = 0, triangles = 0;
    if (frame.crossX >= 0) {
      for (size_t j = j0; j < j1; ++j)
        points += static_cast<int64_t>(seams.Vertical(j, i0 + half).size()) - 1;
      --points;
    }
    if (frame.crossY >= 0) {
      for (size_t i = i0; i < i1; ++i)
        points += static_cast<int64_t>(seams.Horizontal(j0 + half, i).size()) - 1;
      points -= frame.crossX >= 0 ? 2 : 1;
    }
    for (size_t dj = 0; dj < 2; ++dj) {
      for (size_t di = 0; di < 2; ++di) {
        const size_t ci = 2 * bi + di, cj = 2 * bj + dj;
        if (ci < shape[k - 1].columns && cj < shape[k - 1].rows)
          triangles += levelTriangles[k - 1][ci + cj * shape[k - 1].columns];
      }
    }
    levelTriangles[k][b] = triangles;
    // The triangles sent here, from the tiles and blocks inside, level by level.
    CrossMerger merger(grid, positions, frame, bound);
    for (size_t level = 0; level < k; ++level) {
      const size_t step = size_t{1} << level, columns = shape[level].columns;
      for (size_t j = j0 / step; j < (j1 + step - 1) / step; ++j) {
        for (size_t i = i0 / step; i < (i1 + step - 1) / step; ++i) {
          Block& inside = levels[level][i + j * columns];
          if (inside.open.size() <= k) continue;
          merger.Add(inside.open[k]);
          inside.open[k] = TriangleList{};
        }
      }
    }
    // The points are tried where they are 1 % of the triangles at least (about 2 % of the points): at
    // fine errors the tiles hold nearly all of the block's points, its removal could take off only a
    // few of them and would cost the surface a tenth of its time.
    if (points * 100 >= triangles) {
      merger.Run([&](uint32_t v) {
        std::atomic_ref<uint64_t>(gone[v / 64]).fetch_or(uint64_t{1} << (v % 64), std::memory_order_relaxed);
      });
    }
    fill([&](auto&& visit) { merger.ForEachTriangle(visit); }, k, levels[k][b], levelErrors[k][b]);
  };
  // Item b of level k is done: the thread that finishes a block's last child merges the block, and
  // so on up, so that no level waits for the whole of the one below.
  const auto finished = [&](size_t k, size_t b) {
    for (; k + 1 < shape.size(); ++k) {
      const size_t parent = (b % shape[k].columns) / 2 + (b / shape[k].columns) / 2 * shape[k + 1].columns;
      if (waiting[k][parent].fetch_sub(1, std::memory_order_acq_rel) != 1) return;
      merge(k + 1, parent);
      b = parent;
    }
  };
  const auto meshOne = [&](size_t tile) {
    Block& block = levels[0][tile];
    fill([&](auto&& visit) { meshTile(tile, visit); }, 0, block, levelErrors[0][tile]);
    levelTriangles[0][tile] = static_cast<int64_t>(block.done.size() / 3);
    for (const TriangleList& list : block.open)
      levelTriangles[0][tile] += static_cast<int64_t>(list.errors.size());
  };
  if (thinning == Thinning::kToLargestError) {
    ParallelFor(tiles, threads, meshOne);
    bound = surface.largestError;
    for (size_t tile = 0; tile < tiles; ++tile) {
      bound = std::max(bound, levelErrors[0][tile]);
      for (const TriangleList& list : levels[0][tile].open)
        for (double e : list.errors) bound = std::max(bound, e);
    }
    ParallelFor(tiles, threads, [&](size_t tile) { finished(0, tile); });
  } else {
    ParallelFor(tiles, threads, [&](size_t tile) {
      meshOne(tile);
      finished(0, tile);
    });
  }

  // The largest error: the triangles', the grid edge's, and that of each seam piece whose ends stay
  // (the seam's own where none of its points went).
  const auto isGone = [&](uint32_t v) { return !gone.empty() && ((gone[v / 64] >> (v % 64)) & 1); };
  double largest = 0.0;
  for (const auto& errors : levelErrors)
    for (double e : errors) largest = std::max(largest, e);
  const auto w = static_cast<uint32_t>(grid.width);
  std::vector<double> pieceErrors(seams.lines.size(), 0.0);
  const auto measurePieces = [&](size_t seam) {
    const bool along = seam < horizontalCount;
    const size_t j = along ? seam / tileColumns : (seam - horizontalCount) / xs.size();
    const size_t i = along ? seam % tileColumns : (seam - horizontalCount) % xs.size();
    const auto sample = [&](int32_t p) {
      return along ? static_cast<uint32_t>(p) + static_cast<uint32_t>(ys[j]) * w
                   : static_cast<uint32_t>(xs[i]) + static_cast<uint32_t>(p) * w;
    };
    const std::vector<int32_t>& points = seams.lines[seam];
    pieceErrors[seam] = seamErrors[seam];
    if (std::none_of(points.begin(), points.end(), [&](int32_t p) { return isGone(sample(p)); })) return;
    pieceErrors[seam] = 0.0;
    for (size_t k = 0; k + 1 < points.size(); ++k) {
      const int32_t a = points[k], b = points[k + 1];
      if (isGone(sample(a)) || isGone(sample(b))) continue;
      const int64_t ha = grid.samples[sample(a)], hb = grid.samples[sample(b)], length = b - a;
      int64_t best = 0;
      for (int32_t p = a + 1; p < b; ++p)
        best = std::max<int64_t>(
            best, std::llabs(grid.samples[sample(p)] * length - (ha * (b - p) + hb * (p - a))));
      pieceErrors[seam] =
          std::max(pieceErrors[seam], static_cast<double>(best) / static_cast<double>(length));
    }
  };

  for (size_t seam = 0; seam < seams.lines.size(); ++seam) measurePieces(seam);

  // The triangles, block by block from the tiles up.
  size_t total = 0;
  for (const auto& level : levels)
    for (const Block& block : level) total += block.done.size();
  surface.triangles.reserve(total);
  for (auto& level : levels) {
    for (Block& block : level) {
      surface.triangles.insert(surface.triangles.end(), block.done.begin(), block.done.end());
      std::vector<uint32_t>().swap(block.done);
    }
  }
  for (double e : pieceErrors) largest = std::max(largest, e);
  surface.largestError = largest;
  return surface;
}

// The sides of tile (i, j) on these seams.
TileMesher::Sides SidesOf(const Seams& seams, size_t i, size_t j) {
  return {&seams.Horizontal(j, i), &seams.Vertical(j, i + 1), &seams.Horizontal(j + 1, i),
          &seams.Vertical(j, i)};
}

// One surface within one tolerance.
AdaptiveSurface MeshAt(const HeightGrid& grid, const Tiling& tiling, double tolerance, unsigned threads) {
  const Seams seams = SeamsAt(grid, tiling, tolerance, threads);
  const size_t tileColumns = std::max<size_t>(tiling.columns.size(), 2) - 1;
  return Assemble(grid, tiling, seams, Thinning::kToTolerance, tolerance, threads,
                  [&](size_t tile, auto&& visit) {
                    const size_t i = tile % tileColumns, j = tile / tileColumns;
                    TileMesher mesher(grid, tiling.columns[i], tiling.rows[j], tiling.columns[i + 1],
                                      tiling.rows[j + 1], tolerance, SidesOf(seams, i, j), false);
                    mesher.Run(tolerance);
                    mesher.ForEachTriangle(visit);
                  });
}

// Each tile on these seams inserting its share (by area) of `spare` more interior samples, from the
// mesher that withMesher(tile, use) hands to use; thinned within the largest error left.
template <typename WithMesher>
AdaptiveSurface SharedByArea(const HeightGrid& grid, const Tiling& tiling, const Seams& seams,
                             double tolerance, double spare, unsigned threads, WithMesher&& withMesher) {
  const auto& xs = tiling.columns;
  const auto& ys = tiling.rows;
  const size_t tileColumns = xs.size() - 1;
  const double area = static_cast<double>(xs.back()) * static_cast<double>(ys.back());
  return Assemble(
      grid, tiling, seams, Thinning::kToLargestError, tolerance, threads, [&](size_t tile, auto&& visit) {
        const size_t i = tile % tileColumns, j = tile / tileColumns;
        const double cells = static_cast<double>(xs[i + 1] - xs[i]) * static_cast<double>(ys[j + 1] - ys[j]);
        withMesher(tile, [&](TileMesher& mesher) {
          mesher.RunInterior(static_cast<int64_t>(std::floor(spare * cells / area)));
          mesher.ForEachTriangle(visit);
        });
      });
}

// At most `budget` triangles, at the smallest tolerance T* whose count fits, in about the time of
// one meshing within T*. First a sample of the tiles (one in 16), each with its sides as events,
// estimates the count at every T; the seams are made within a little less than the estimate's T*.
// Then all tiles run their events on those seams in rounds to falling thresholds, in parallel, each
// aimed short of the budget along the count curve so far (a power of the tolerance); then, on one
// thread, the tiles' next events in the order of their errors across all tiles, until the next
// would pass the budget: T* is that event's error, and the tiles that ran events at it go back to
// their prefix at T*. Removing seam points frees part of the budget: estimated on a sample of blocks,
// it is spent the same way before the surface is made, and the finer surface kept when it fits. Where the
// count leaps (many triangles with one error, as on noise) and T* leaves over 1 % of the budget unused, each
// tile also inserts interior samples, its share (by area) of what is left: kept when the budget was half
// unused or it is as close.
AdaptiveSurface BudgetedSurface(const HeightGrid& grid, const Tiling& tiling, int64_t budget, double floor,
                                unsigned threads) {
  using Meshers = std::vector<std::optional<TileMesher>>;
  const auto& xs = tiling.columns;
  const auto& ys = tiling.rows;
  const size_t tileColumns = std::max<size_t>(xs.size(), 2) - 1;
  const size_t tiles = (xs.size() - 1) * (ys.size() - 1);
  // Exact for every threshold at least the level every tile is known down to.
  const auto countAt = [](const Meshers& meshers, double threshold) {
    int64_t count = 0;
    for (const auto& m : meshers) count += static_cast<int64_t>(m->CountAt(threshold));
    return count;
  };
  const auto known = [floor](const Meshers& meshers) {
    double level = floor;
    for (const auto& m : meshers) level = std::max(level, m->Known());
    return level;
  };
  // No error exceeds the relief.
  const auto [lowest, highest] = std::minmax_element(grid.samples.begin(), grid.samples.end());
  const double top = std::max(1.0, static_cast<double>(*highest) - static_cast<double>(*lowest));
  // Rounds while the count (times scale) is below `until`, each aimed at `aim`; `fits` the last level
  // below it. A round adds to a tile at most twice its share (by area) of the aim, and 64, so that a
  // count that leaps far past stops near it.
  const double area = static_cast<double>(xs.back()) * static_cast<double>(ys.back());
  const auto rounds = [&](Meshers& meshers, double scale, double until, double aim, auto&& guess,
                          double& fits) {
    const double share = 2.0 * aim / scale / area;
    double level = known(meshers);
    fits = top;
    for (double count = scale * static_cast<double>(countAt(meshers, level)); count < until && level > floor;
         count = scale * static_cast<double>(countAt(meshers, level))) {
      fits = level;
      // Along count = c T^-p through the counts at 2 level and at level (halving while that is flat).
      double next = level / 2;
      const double coarser = scale * static_cast<double>(countAt(meshers, std::min(2 * level, top)));
      const std::optional<double> guessed = guess(level, count);
      if (guessed && *guessed < level * 0.999) {
        next = std::max(*guessed, floor);
      } else {
        if (count > 1.1 * coarser)
          next = level * std::pow(aim / count, -std::log(2.0) / std::log(count / coarser));
        next = std::max(std::clamp(next, level / 8, level * 0.999), floor);
      }
      ParallelFor(meshers.size(), threads, [&](size_t k) {
        meshers[k]->Run(next,
                        meshers[k]->TriangleCount() + 64 + static_cast<size_t>(share * meshers[k]->Cells()));
      });
      level = known(meshers);
    }
    return level;
  };
  // The smallest level at least `level` whose count (times scale) fits `limit`, from the logs: the
  // count changes only at the running least errors of the events, and falls as T grows.
  const auto fitting = [&](const Meshers& meshers, double scale, double limit, double level, double fits) {
    std::vector<double> lows{fits};
    for (const auto& m : meshers) m->ForEachLowIn(level, fits, [&](double low) { lows.push_back(low); });
    std::sort(lows.begin(), lows.end());
    const auto first = std::partition_point(lows.begin(), lows.end(), [&](double low) {
      return scale * static_cast<double>(countAt(meshers, low)) > limit;
    });
    return first != lows.end() ? *first : fits;
  };

  // The estimate, from tiles spread evenly over the grid.
  const size_t tileRows = ys.size() - 1;
  const size_t sampled = (tiles + 31) / 32;
  const double scale = static_cast<double>(tiles) / static_cast<double>(sampled);
  Meshers sample(sampled);
  ParallelFor(sampled, threads, [&](size_t k) {
    // Rows evenly, columns by the golden ratio's multiples, so that the sample is not a few columns.
    const size_t j = (2 * k + 1) * tileRows / (2 * sampled);
    const double turn = static_cast<double>(k) * 0.6180339887498949;
    const size_t i = static_cast<size_t>((turn - std::floor(turn)) * static_cast<double>(tileColumns));
    sample[k].emplace(grid, xs[i], ys[j], xs[i + 1], ys[j + 1], floor);
  });
  const double limit = static_cast<double>(budget);
  double sampleFits = top;
  const double sampleLevel = rounds(
      sample, scale, 1.05 * limit, 1.1 * limit, [](double, double) { return std::optional<double>(); },
      sampleFits);
  const bool past = scale * static_cast<double>(countAt(sample, sampleLevel)) > limit;
  // The sample's level for a count: where the sample's count, times `ratio`, fits it.
  const auto sampleLevelFor = [&](double count) {
    return past ? fitting(sample, scale, count, sampleLevel, top) : sampleLevel;
  };
  // The seams a little finer than the estimate's T*, coarser while their points alone pass the budget.
  // Where the count is steep in the error (noise), the estimate's level is surer and seams finer than
  // T* cost many triangles: the margin shrinks as the count's power of 1 / T grows past 2 (with 16
  // tiles in the sample at least).
  const double estimate = sampleLevelFor(limit);
  double margin = 0.15;
  if (estimate < top && estimate > floor && sampled >= 16) {
    const double at = static_cast<double>(countAt(sample, estimate));
    const double coarser = static_cast<double>(countAt(sample, std::min(top, 1.1 * estimate)));
    const double steep = coarser > 0 && at > coarser ? std::log(at / coarser) / std::log(1.1) : 1.0;
    if (steep > 2) margin = 0.15 / steep;
  }
  double seamLevel = estimate < top ? std::max(floor, (1 - margin) * estimate) : top;
  Seams seams;
  Meshers meshers(tiles);
  for (;; seamLevel = std::min(top, 2 * seamLevel)) {
    seams = SeamsAt(grid, tiling, seamLevel, threads);
    ParallelFor(tiles, threads, [&](size_t tile) {
      const size_t i = tile % tileColumns, j = tile / tileColumns;
      meshers[tile].emplace(grid, xs[i], ys[j], xs[i + 1], ys[j + 1], floor, SidesOf(seams, i, j));
    });
    if (seamLevel >= top || countAt(meshers, top) <= budget) break;
  }
  double fits = top;
  // Each round aimed along the sample's curve, scaled to the whole's count at the level reached.
  double level = rounds(
      meshers, 1.0, 0.9 * limit, 0.95 * limit,
      [&](double at, double count) -> std::optional<double> {
        const double sampledCount = scale * static_cast<double>(countAt(sample, at));
        if (!past || at < sampleLevel || !(sampledCount > 0)) return std::nullopt;
        // What the whole adds below `at` as the sample adds (its sides too, so a little more), and
        // never short of the sample's own level for the aim (the whole's seams, made first, hold
        // points the sample adds on the way down).
        return std::min(sampleLevelFor(sampledCount + 0.95 * limit - count), sampleLevelFor(0.95 * limit));
      },
      fits);
  Meshers().swap(sample);
  int64_t count = countAt(meshers, level);
  if (count > budget) {
    level = fitting(meshers, 1.0, static_cast<double>(budget), level, fits);
    ParallelFor(tiles, threads, [&](size_t tile) { meshers[tile]->RewindTo(level); });
    count = countAt(meshers, level);
  }
  // From the tiles at their prefix at `level` (some may have run further), whose count fits
  // `limit`: their next events, by their running least errors across the tiles, while the count
  // fits; the events at one error all run or none. Returns the new level, every tile at its prefix.
  const auto descend = [&](int64_t limit) {
    using Entry = std::pair<double, size_t>;  // a tile's next running least error, and the tile
    const auto later = [](const Entry& a, const Entry& b) {
      return a.first < b.first || (a.first == b.first && a.second > b.second);
    };
    std::vector<size_t> next(tiles);
    std::vector<Entry> queue;
    for (size_t t = 0; t < tiles; ++t) {
      next[t] = meshers[t]->Done(level);
      if (meshers[t]->LowOf(next[t]) > floor) queue.emplace_back(meshers[t]->LowOf(next[t]), t);
    }
    std::make_heap(queue.begin(), queue.end(), later);
    double reached = floor;
    // Near the limit, each tile as it stood before its first event at the current error, so that
    // events at one error that pass the limit are taken back without a replay.
    std::vector<std::pair<size_t, TileMesher>> before;
    std::vector<uint32_t> group(tiles, 0);
    const int64_t near = budget / 50 + 64;
    for (uint32_t g = 1; !queue.empty(); ++g) {
      const double at = queue.front().first;
      before.clear();
      while (!queue.empty() && queue.front().first == at && count <= limit) {
        std::pop_heap(queue.begin(), queue.end(), later);
        const size_t t = queue.back().second;
        queue.pop_back();
        if (group[t] != g && limit - count < near) before.emplace_back(t, *meshers[t]);
        group[t] = g;
        count += static_cast<int64_t>(meshers[t]->Take(next[t]++));
        if (meshers[t]->LowOf(next[t]) > floor) {
          queue.emplace_back(meshers[t]->LowOf(next[t]), t);
          std::push_heap(queue.begin(), queue.end(), later);
        }
      }
      if (count > limit) {
        reached = at;
        for (auto& [t, mesher] : before) meshers[t].emplace(std::move(mesher));
        break;
      }
    }
    ParallelFor(tiles, threads, [&](size_t tile) { meshers[tile]->RewindTo(reached); });
    count = countAt(meshers, reached);
    return reached;
  };
  // The last surface frees each tile as it takes its triangles.
  const auto surfaceAt = [&](double tolerance, Thinning thinning, bool last) {
    return Assemble(grid, tiling, seams, thinning, tolerance, threads, [&](size_t tile, auto&& visit) {
      meshers[tile]->ForEachTriangle(visit);
      if (last) meshers[tile].reset();
    });
  };
  // What the removal frees at `tolerance` (every tile at its prefix there, `count` triangles), estimated from
  // a quarter of the blocks of 4 x 4 tiles, spread over the grid, each thinned on its own: their freed
  // triangles per point of their crosses, times the points of all such crosses. The crosses of larger blocks
  // are left out, so that the estimate stays low (a surface past the budget costs one more).
  const auto freedAt = [&](double tolerance) {
    constexpr size_t kSpan = 4;
    const size_t across = tileColumns / kSpan, down = tileRows / kSpan, blocks = across * down;
    // Fewer tiles: the whole thinned once, exactly.
    if (blocks == 0)
      return count -
             static_cast<int64_t>(surfaceAt(tolerance, Thinning::kToTolerance, false).TriangleCount());
    const auto points = [](const std::vector<int32_t>& line) {
      return static_cast<int64_t>(line.size()) - 1;
    };
    int64_t all = 0;
    for (size_t j = 1; j < tileRows; ++j)
      for (size_t i = 0; i < tileColumns; ++i)
        if (j % kSpan != 0) all += points(seams.Horizontal(j, i));
    for (size_t j = 0; j < tileRows; ++j)
      for (size_t i = 1; i < tileColumns; ++i)
        if (i % kSpan != 0) all += points(seams.Vertical(j, i));
    const size_t picked = std::min(blocks, std::max<size_t>(2, blocks / 4));
    int64_t freed = 0, crossed = 0;
    for (size_t p = 0; p < picked; ++p) {
      const size_t b = (2 * p + 1) * blocks / (2 * picked);
      const size_t i0 = b % across * kSpan, j0 = b / across * kSpan;
      Tiling part{std::vector<int32_t>(xs.begin() + i0, xs.begin() + i0 + kSpan + 1),
                  std::vector<int32_t>(ys.begin() + j0, ys.begin() + j0 + kSpan + 1)};
      Seams partSeams;
      partSeams.perRow = kSpan;
      partSeams.columnLines = kSpan + 1;
      partSeams.horizontalCount = (kSpan + 1) * kSpan;
      for (size_t j = 0; j <= kSpan; ++j) {
        for (size_t i = 0; i < kSpan; ++i) {
          partSeams.lines.push_back(seams.Horizontal(j0 + j, i0 + i));
          partSeams.errors.push_back(seams.errors[(j0 + j) * seams.perRow + i0 + i]);
          if (j > 0 && j < kSpan) crossed += points(partSeams.lines.back());
        }
      }
      for (size_t j = 0; j < kSpan; ++j) {
        for (size_t i = 0; i <= kSpan; ++i) {
          partSeams.lines.push_back(seams.Vertical(j0 + j, i0 + i));
          partSeams.errors.push_back(
              seams.errors[seams.horizontalCount + (j0 + j) * seams.columnLines + i0 + i]);
          if (i > 0 && i < kSpan) crossed += points(partSeams.lines.back());
        }
      }
      const auto tileOf = [&](size_t k) { return i0 + k % kSpan + (j0 + k / kSpan) * tileColumns; };
      int64_t before = 0;
      for (size_t k = 0; k < kSpan * kSpan; ++k)
        before += static_cast<int64_t>(meshers[tileOf(k)]->TriangleCount());
      const AdaptiveSurface thinned =
          Assemble(grid, part, partSeams, Thinning::kToTolerance, tolerance, threads,
                   [&](size_t k, auto&& visit) { meshers[tileOf(k)]->ForEachTriangle(visit); });
      freed += before - static_cast<int64_t>(thinned.TriangleCount());
    }
    return crossed > 0 ? freed * all / crossed : 0;
  };
  // Two triangles a tile do not fit: thinned within the error they leave, never more.
  if (count > budget) return surfaceAt(level, Thinning::kToLargestError, true);
  level = descend(budget);
  if (count >= budget - budget / 100) {
    // The part of the budget the removal frees (estimated, less a twentieth: it frees a little less at
    // a finer error) is spent before the one surface is made, which frees each tile as it goes; when
    // that surface passes the budget, the tiles within the level that fits it are made again.
    const double atBudget = level;
    int64_t freed = level > floor ? freedAt(level) : 0;
    freed -= freed / 20;
    if (freed <= 0) return surfaceAt(level, Thinning::kToTolerance, true);
    AdaptiveSurface closer = surfaceAt(descend(budget + freed), Thinning::kToTolerance, true);
    if (static_cast<int64_t>(closer.TriangleCount()) <= budget) return closer;
    // Each tile as it stood at that level: the same events, unlogged.
    return Assemble(
        grid, tiling, seams, Thinning::kToTolerance, atBudget, threads, [&](size_t tile, auto&& visit) {
          const size_t i = tile % tileColumns, j = tile / tileColumns;
          TileMesher mesher(grid, xs[i], ys[j], xs[i + 1], ys[j + 1], floor, SidesOf(seams, i, j), false);
          mesher.Run(atBudget);
          mesher.ForEachTriangle(visit);
        });
  }
  AdaptiveSurface surface = surfaceAt(level, Thinning::kToTolerance, false);
  const double left = static_cast<double>(budget - count) / 2.0;  // an interior sample adds two
  AdaptiveSurface shared = SharedByArea(grid, tiling, seams, level, left, threads, [&](size_t tile, auto&& use) {
    use(*meshers[tile]);
    meshers[tile].reset();
  });
  if (count < budget / 2 || shared.largestError <= surface.largestError) return shared;
  return surface;
}

// At most `budget` triangles by searching the tolerance, a whole meshing at each step: halving from
// the relief, then bisecting geometrically, for the smallest tolerance whose surface fits (the count
// falls as the tolerance grows, nearly always), each surface's own error the next bound. Below 1e-8 no sample
// is off any plane (a distance is a whole number over a doubled triangle area below 2^27), so the surface
// there is the exact one. Where the count leaps and that leaves over 1 % of the budget unused, the seams at
// that tolerance and each tile inserting its share (by area) of what they leave: kept when as close to the
// grid, or when the other leaves half the budget unused.
AdaptiveSurface SearchedBudget(const HeightGrid& grid, const Tiling& tiling, int64_t budget, double floor,
                               unsigned threads) {
  const auto fitsBudget = [budget](const AdaptiveSurface& s) {
    return static_cast<int64_t>(s.TriangleCount()) <= budget;
  };
  const auto [lowest, highest] = std::minmax_element(grid.samples.begin(), grid.samples.end());
  double fits = std::max(1.0, static_cast<double>(*highest) - static_cast<double>(*lowest));
  double tooFine = floor;
  bool exceeded = floor > 0.0;
  AdaptiveSurface best = MeshAt(grid, tiling, fits, threads);
  if (!fitsBudget(best)) return best;
  for (int step = 0; step < 80; ++step) {
    const double middle = tooFine > 0.0 ? std::sqrt(tooFine * fits) : fits / 2.0;
    if (!exceeded && middle < 1e-8) {
      AdaptiveSurface exact = MeshAt(grid, tiling, 0.0, threads);
      if (fitsBudget(exact)) best = std::move(exact);
      break;
    }
    if (!(middle < fits) || !(middle > tooFine) || fits - tooFine < 1e-9 * fits) break;
    AdaptiveSurface trial = MeshAt(grid, tiling, middle, threads);
    const auto count = static_cast<int64_t>(trial.TriangleCount());
    if (count <= budget) {
      fits = std::min(middle, trial.largestError);
      best = std::move(trial);
    } else {
      tooFine = middle;
      exceeded = true;
    }
  }
  const auto count = static_cast<int64_t>(best.TriangleCount());
  if (count >= budget - budget / 100) return best;
  // A tile of B side points and I inserted ones has 2 I + B - 2 triangles.
  const Seams seams = SeamsAt(grid, tiling, fits, threads);
  const auto& xs = tiling.columns;
  const auto& ys = tiling.rows;
  const size_t tileColumns = xs.size() - 1, tiles = tileColumns * (ys.size() - 1);
  int64_t fixed = 0;
  for (size_t tile = 0; tile < tiles; ++tile) {
    const size_t i = tile % tileColumns, j = tile / tileColumns;
    for (const auto* side : SidesOf(seams, i, j)) fixed += static_cast<int64_t>(side->size()) - 1;
    fixed -= 2;
  }
  const double spare = std::max<double>(0.0, static_cast<double>(budget - fixed) / 2.0);
  AdaptiveSurface shared = SharedByArea(grid, tiling, seams, fits, spare, threads, [&](size_t tile, auto&& use) {
    const size_t i = tile % tileColumns, j = tile / tileColumns;
    TileMesher mesher(grid, xs[i], ys[j], xs[i + 1], ys[j + 1], floor, SidesOf(seams, i, j), false);
    use(mesher);
  });
  if (fitsBudget(shared) && (count < budget / 2 || shared.largestError <= best.largestError)) return shared;
  return best;
}

}  // namespace

AdaptiveSurface BuildAdaptiveSurface(const HeightGrid& grid, const AdaptiveBounds& bounds, unsigned threads) {
  const double floorTolerance = bounds.maxError.value_or(0.0);
  AdaptiveBounds byErrorBounds = bounds;
  byErrorBounds.maxTriangles.reset();
  if (!bounds.maxTriangles) return MeshAt(grid, TilingFor(grid, byErrorBounds), floorTolerance, threads);
  // With an error given, it may stop first, on the tiles an error alone has: the grid's edge is then
  // cut where the budget does not change it, so grids sharing an edge (tiles of one raster) meet
  // vertex for vertex along it.
  if (bounds.maxError) {
    AdaptiveSurface byError = MeshAt(grid, TilingFor(grid, byErrorBounds), floorTolerance, threads);
    if (static_cast<int64_t>(byError.TriangleCount()) <= *bounds.maxTriangles) return byError;
  }
  const Tiling tiling = TilingFor(grid, bounds);
  const int64_t budget = *bounds.maxTriangles;
  AdaptiveSurface onePass = BudgetedSurface(grid, tiling, budget, floorTolerance, threads);
  // On a small grid the one pass estimates from a tile or two, and a search of whole meshings costs
  // little: the closer of the two is kept, the one pass on ties.
  if (static_cast<int64_t>(grid.width) * grid.height > kSearchedSamples) return onePass;
  AdaptiveSurface searched = SearchedBudget(grid, tiling, budget, floorTolerance, threads);
  const bool searchedFits = static_cast<int64_t>(searched.TriangleCount()) <= budget;
  const bool onePassFits = static_cast<int64_t>(onePass.TriangleCount()) <= budget;
  if (searchedFits && (!onePassFits || searched.largestError < onePass.largestError)) return searched;
  return onePass;
}

std::vector<uint32_t> SurfaceVertices(const AdaptiveSurface& surface) {
  // One bit a sample, then the set bits in order: an eighth of a byte a sample beside the result,
  // where sorting a copy of the corners would take twelve bytes a triangle.
  const size_t samples = static_cast<size_t>(surface.width) * static_cast<size_t>(surface.height);
  std::vector<uint64_t> used((samples + 63) / 64, 0);
  const auto mark = [&used](uint32_t sample) { used[sample / 64] |= uint64_t{1} << (sample % 64); };
  const auto w = static_cast<uint32_t>(surface.width);
  const auto lastRow = static_cast<uint32_t>(surface.height - 1) * w;
  for (uint32_t sample : surface.triangles) mark(sample);
  for (int32_t c : surface.frontColumns) mark(static_cast<uint32_t>(c));
  for (int32_t c : surface.backColumns) mark(lastRow + static_cast<uint32_t>(c));
  for (int32_t r : surface.leftRows) mark(static_cast<uint32_t>(r) * w);
  for (int32_t r : surface.rightRows) mark(static_cast<uint32_t>(r) * w + w - 1);
  size_t count = 0;
  for (uint64_t word : used) count += static_cast<size_t>(__builtin_popcountll(word));
  std::vector<uint32_t> vertices;
  vertices.reserve(count);
  for (size_t word = 0; word < used.size(); ++word) {
    for (uint64_t bits = used[word]; bits != 0; bits &= bits - 1)
      vertices.push_back(static_cast<uint32_t>(word * 64 + static_cast<size_t>(__builtin_ctzll(bits))));
  }
  return vertices;
}
