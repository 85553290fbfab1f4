#include "mesh/AdaptiveSurface.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "base/ParallelLoop.h"
#include "grid/HeightGrid.h"

// The grid is cut into tiles of 64 cells a side (more with a small budget). First every tile edge (a seam) is
// simplified on its own, as a line of samples, within the error; its points become fixed vertices
// of both tiles beside it, so neighbouring tiles meet edge for edge and the surface has no cracks.
// Then each tile, on any thread, starts from its rectangle cut at its seams' points and inserts,
// one at a time, the sample farthest (vertically) from the surface, keeping the triangulation
// Delaunay, until every sample is within the error. Each step depends on the tile's samples alone,
// so the result is the same at any thread count.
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

int64_t FloorDiv(int64_t a, int64_t b) {
  int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}
int64_t CeilDiv(int64_t a, int64_t b) {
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

struct Triangle {
  int32_t x[3], y[3];  // corners, counter-clockwise, tile-local
  int32_t next[3];     // the triangle across edge i (corner i to corner i + 1), -1 on the tile's edge
  int32_t candidateX, candidateY;
  double error;  // of the candidate; -1 when the triangle holds no sample off its corners
};

int64_t Orient(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t px, int64_t py) {
  return (bx - ax) * (py - ay) - (by - ay) * (px - ax);
}

// > 0 when d lies strictly inside the circle through a, b, c (counter-clockwise).
bool InCircle(int64_t ax, int64_t ay, int64_t bx, int64_t by, int64_t cx, int64_t cy, int64_t dx,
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

// Greedy insertion inside one tile whose edge points are given.
class TileMesher {
 public:
  TileMesher(const HeightGrid& grid, int32_t x0, int32_t y0, int32_t x1, int32_t y1)
      : grid_(grid), x0_(x0), y0_(y0), tw_(x1 - x0), th_(y1 - y0) {}

  // Edge points in absolute grid positions, each list ascending and holding both corners.
  void Run(const std::vector<int32_t>& bottom, const std::vector<int32_t>& right,
           const std::vector<int32_t>& top, const std::vector<int32_t>& left, double tolerance,
           int64_t maxInsertions) {
    tolerance_ = tolerance;
    const size_t edgePoints = bottom.size() + right.size() + top.size() + left.size() - 4;
    triangles_.reserve(edgePoints + 8);
    triangles_.push_back(Make(0, 0, tw_, 0, tw_, th_, -1, -1, 1));
    triangles_.push_back(Make(0, 0, tw_, th_, 0, th_, 0, -1, -1));
    int32_t hint = 0;
    for (size_t i = 1; i + 1 < bottom.size(); ++i) hint = Insert(bottom[i] - x0_, 0, hint);
    for (size_t i = 1; i + 1 < right.size(); ++i) hint = Insert(tw_, right[i] - y0_, hint);
    for (size_t i = 1; i + 1 < top.size(); ++i) hint = Insert(top[i] - x0_, th_, hint);
    for (size_t i = 1; i + 1 < left.size(); ++i) hint = Insert(0, left[i] - y0_, hint);
    touched_.clear();

    heapAt_.assign(triangles_.size(), -1);
    heapKey_.assign(triangles_.size(), 0.0);
    for (int32_t t = 0; t < static_cast<int32_t>(triangles_.size()); ++t) Rescan(t);
    for (int64_t inserted = 0;
         !heap_.empty() && heapKey_[heap_[0]] > tolerance_ && inserted != maxInsertions; ++inserted) {
      const Triangle& worst = triangles_[heap_[0]];
      touched_.clear();
      Insert(worst.candidateX, worst.candidateY, heap_[0]);
      if (heapAt_.size() < triangles_.size()) {
        heapAt_.resize(triangles_.size(), -1);
        heapKey_.resize(triangles_.size(), 0.0);
      }
      std::sort(touched_.begin(), touched_.end());
      touched_.erase(std::unique(touched_.begin(), touched_.end()), touched_.end());
      for (int32_t t : touched_) Rescan(t);
    }
  }

  // The largest distance of a sample off the tile's edge from the surface.
  double LargestError() const {
    double largest = 0.0;
    for (const Triangle& t : triangles_) largest = std::max(largest, t.error);
    return largest;
  }

  void AppendTriangles(std::vector<uint32_t>& out) const {
    const uint32_t w = static_cast<uint32_t>(grid_.width);
    for (const Triangle& t : triangles_) {
      for (int k = 0; k < 3; ++k)
        out.push_back(static_cast<uint32_t>(x0_ + t.x[k]) + static_cast<uint32_t>(y0_ + t.y[k]) * w);
    }
  }
  size_t TriangleCount() const { return triangles_.size(); }

 private:
  static Triangle Make(int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t cx, int32_t cy, int32_t n0,
                       int32_t n1, int32_t n2) {
    return Triangle{{ax, bx, cx}, {ay, by, cy}, {n0, n1, n2}, 0, 0, -1.0};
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
      bool empty = false;
      for (int k = 0; k < 3 && !empty; ++k) {
        const int j = Next(k);
        const int64_t ex = tri.x[j] - tri.x[k], ey = tri.y[j] - tri.y[k];
        // Inside or on edge k: ey * (x - xk) <= ex * (py - yk).
        const int64_t bound = ex * (py - tri.y[k]);
        if (ey > 0) {
          last = std::min(last, tri.x[k] + FloorDiv(bound, ey));
        } else if (ey < 0) {
          first = std::max(first, tri.x[k] + CeilDiv(bound, ey));
        } else if (bound < 0) {
          empty = true;
        }
      }
      if (empty || first > last) continue;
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
    tri.candidateX = bestX;
    tri.candidateY = bestY;
    tri.error = best > 0 ? static_cast<double>(best) / static_cast<double>(area) : -1.0;
    if (tri.error > tolerance_) {
      heapKey_[t] = tri.error;
      if (heapAt_[t] < 0) {
        heapAt_[t] = static_cast<int32_t>(heap_.size());
        heap_.push_back(t);
      }
      Up(heapAt_[t]);
      Down(heapAt_[t]);
    } else if (heapAt_[t] >= 0) {
      const int32_t at = heapAt_[t];
      const int32_t moved = heap_.back();
      heap_.pop_back();
      heapAt_[t] = -1;
      if (moved != t) {
        heap_[at] = moved;
        heapAt_[moved] = at;
        Up(at);
        Down(heapAt_[moved]);
      }
    }
  }

  // The heap's order: larger error first, then the lower triangle number. The keys are the errors the
  // triangles were placed with: an insertion rewrites several triangles before they are measured
  // again one by one, and their half-updated errors would put the heap out of order.
  bool Before(int32_t a, int32_t b) const {
    const double ea = heapKey_[a], eb = heapKey_[b];
    return ea > eb || (ea == eb && a < b);
  }
  void Place(int32_t at, int32_t t) {
    heap_[at] = t;
    heapAt_[t] = at;
  }
  void Up(int32_t at) {
    const int32_t t = heap_[at];
    while (at > 0) {
      const int32_t parent = (at - 1) / 2;
      if (!Before(t, heap_[parent])) break;
      Place(at, heap_[parent]);
      at = parent;
    }
    Place(at, t);
  }
  void Down(int32_t at) {
    const int32_t t = heap_[at];
    const auto size = static_cast<int32_t>(heap_.size());
    for (;;) {
      int32_t child = 2 * at + 1;
      if (child >= size) break;
      if (child + 1 < size && Before(heap_[child + 1], heap_[child])) ++child;
      if (!Before(heap_[child], t)) break;
      Place(at, heap_[child]);
      at = child;
    }
    Place(at, t);
  }

  const HeightGrid& grid_;
  const int32_t x0_, y0_, tw_, th_;
  double tolerance_ = 0.0;
  std::vector<Triangle> triangles_;
  std::vector<int32_t> heap_;    // triangles whose candidate is above the tolerance
  std::vector<int32_t> heapAt_;  // each triangle's place in heap_, -1 when not in it
  std::vector<double> heapKey_;  // each triangle's error when it was placed in heap_
  std::vector<int32_t> touched_;
  std::vector<int32_t> flips_;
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
    // A tile takes two triangles at least: with a small budget, fewer and larger tiles, about 64
    // triangles a tile.
    const int64_t allowed = std::max<int64_t>(1, *bounds.maxTriangles / 64);
    while (cells < kMaxTileCells && tilesFor(cells) > allowed) cells += std::max<int64_t>(1, cells / 8);
  }
  cells = std::min<int64_t>(cells, kMaxTileCells);
  return Tiling{CutLines(grid.width - 1, static_cast<int32_t>(cells)),
                CutLines(grid.height - 1, static_cast<int32_t>(cells))};
}

// One complete surface at one tolerance; with a budget, the seams at that tolerance and each tile's
// insertions capped at its share (by area) of what the budget leaves, down to floorTolerance.
AdaptiveSurface MeshAt(const HeightGrid& grid, const Tiling& tiling, double tolerance, unsigned threads,
                       int64_t budget = -1, double floorTolerance = 0.0) {
  AdaptiveSurface surface;
  surface.width = grid.width;
  surface.height = grid.height;
  const auto& xs = tiling.columns;
  const auto& ys = tiling.rows;
  const size_t tileColumns = xs.size() - 1, tileRows = ys.size() - 1;
  // Seams: horizontal[j * tileColumns + i] runs along row ys[j] over tile column i; vertical[j *
  // xs.size() + i] along column xs[i] over tile row j. A one-sample-wide grid has one line of each.
  const size_t horizontalCount = ys.size() * std::max<size_t>(tileColumns, 1);
  const size_t verticalCount = xs.size() * std::max<size_t>(tileRows, 1);
  std::vector<std::vector<int32_t>> seams(horizontalCount + verticalCount);
  std::vector<double> seamErrors(seams.size(), 0.0);
  ParallelFor(seams.size(), threads, [&](size_t seam) {
    if (seam < horizontalCount) {
      const int32_t y = ys[seam / std::max<size_t>(tileColumns, 1)];
      const size_t i = seam % std::max<size_t>(tileColumns, 1);
      const int32_t first = xs[std::min(i, xs.size() - 1)], last = xs[std::min(i + 1, xs.size() - 1)];
      seams[seam] = SimplifyLine(
          first, last, tolerance, [&](int32_t x) { return static_cast<int64_t>(grid.At(x, y)); },
          seamErrors[seam]);
    } else {
      const size_t index = seam - horizontalCount;
      const int32_t x = xs[index % xs.size()];
      const size_t j = index / xs.size();
      const int32_t first = ys[std::min(j, ys.size() - 1)], last = ys[std::min(j + 1, ys.size() - 1)];
      seams[seam] = SimplifyLine(
          first, last, tolerance, [&](int32_t y) { return static_cast<int64_t>(grid.At(x, y)); },
          seamErrors[seam]);
    }
  });
  const auto horizontal = [&](size_t j, size_t i) -> const std::vector<int32_t>& {
    return seams[j * std::max<size_t>(tileColumns, 1) + i];
  };
  const auto vertical = [&](size_t j, size_t i) -> const std::vector<int32_t>& {
    return seams[horizontalCount + j * xs.size() + i];
  };
  for (double error : seamErrors) surface.largestError = std::max(surface.largestError, error);

  // The grid's edge, from the seams along it.
  const auto joined = [](std::vector<int32_t>& out, const std::vector<int32_t>& part) {
    out.insert(out.end(), part.begin() + (out.empty() ? 0 : 1), part.end());
  };
  for (size_t i = 0; i < std::max<size_t>(tileColumns, 1); ++i) {
    joined(surface.frontColumns, horizontal(0, i));
    joined(surface.backColumns, horizontal(ys.size() - 1, i));
  }
  for (size_t j = 0; j < std::max<size_t>(tileRows, 1); ++j) {
    joined(surface.leftRows, vertical(j, 0));
    joined(surface.rightRows, vertical(j, xs.size() - 1));
  }
  if (tileColumns == 0 || tileRows == 0) return surface;

  const size_t tiles = tileColumns * tileRows;
  // A tile of B edge points and I inserted ones has 2 I + B - 2 triangles.
  std::vector<int64_t> caps(tiles, -1);
  if (budget >= 0) {
    int64_t fixed = 0;
    for (size_t tile = 0; tile < tiles; ++tile) {
      const size_t i = tile % tileColumns, j = tile / tileColumns;
      fixed += static_cast<int64_t>(horizontal(j, i).size() + vertical(j, i + 1).size() +
                                    horizontal(j + 1, i).size() + vertical(j, i).size()) -
               4 - 2;
    }
    const double spare = std::max<double>(0.0, static_cast<double>(budget - fixed) / 2.0);
    const double area = static_cast<double>(xs.back()) * static_cast<double>(ys.back());
    for (size_t tile = 0; tile < tiles; ++tile) {
      const size_t i = tile % tileColumns, j = tile / tileColumns;
      const double cells = static_cast<double>(xs[i + 1] - xs[i]) * static_cast<double>(ys[j + 1] - ys[j]);
      caps[tile] = static_cast<int64_t>(std::floor(spare * cells / area));
    }
    tolerance = floorTolerance;
  }
  std::vector<std::vector<uint32_t>> tileTriangles(tiles);
  std::vector<double> tileErrors(tiles, 0.0);
  ParallelFor(tiles, threads, [&](size_t tile) {
    const size_t i = tile % tileColumns, j = tile / tileColumns;
    TileMesher mesher(grid, xs[i], ys[j], xs[i + 1], ys[j + 1]);
    mesher.Run(horizontal(j, i), vertical(j, i + 1), horizontal(j + 1, i), vertical(j, i), tolerance,
               caps[tile]);
    tileTriangles[tile].reserve(3 * mesher.TriangleCount());
    mesher.AppendTriangles(tileTriangles[tile]);
    tileErrors[tile] = mesher.LargestError();
  });
  size_t total = 0;
  for (const auto& part : tileTriangles) total += part.size();
  surface.triangles.reserve(total);
  for (size_t tile = 0; tile < tiles; ++tile) {
    surface.triangles.insert(surface.triangles.end(), tileTriangles[tile].begin(), tileTriangles[tile].end());
    std::vector<uint32_t>().swap(tileTriangles[tile]);
    surface.largestError = std::max(surface.largestError, tileErrors[tile]);
  }
  return surface;
}

}  // namespace

AdaptiveSurface BuildAdaptiveSurface(const HeightGrid& grid, const AdaptiveBounds& bounds, unsigned threads) {
  const double floorTolerance = bounds.maxError.value_or(0.0);
  AdaptiveBounds byErrorBounds = bounds;
  byErrorBounds.maxTriangles.reset();
  if (!bounds.maxTriangles) return MeshAt(grid, TilingFor(grid, byErrorBounds), floorTolerance, threads);
  const int64_t budget = *bounds.maxTriangles;
  const auto fitsBudget = [budget](const AdaptiveSurface& s) {
    return static_cast<int64_t>(s.TriangleCount()) <= budget;
  };
  // With an error given, it may stop first, on the tiles an error alone has: the grid's edge is then
  // cut where the budget does not change it, so grids sharing an edge (tiles of one raster) meet
  // vertex for vertex along it. Without an error, the exact surface is not made first: it may be
  // the grid's every point, far beyond the budget.
  if (bounds.maxError) {
    AdaptiveSurface byError = MeshAt(grid, TilingFor(grid, byErrorBounds), floorTolerance, threads);
    if (fitsBudget(byError)) return byError;
  }
  const Tiling tiling = TilingFor(grid, bounds);

  // The budget decides. Find the smallest tolerance (halving from the relief, then bisecting
  // geometrically) whose surface fits the budget; the count falls as the tolerance grows, nearly
  // always. Below 1e-8 no sample is off any plane (a distance is a whole number over a doubled
  // triangle area below 2^27), so the surface there is the exact one.
  const auto [lowest, highest] = std::minmax_element(grid.samples.begin(), grid.samples.end());
  double fits = std::max(1.0, static_cast<double>(*highest) - static_cast<double>(*lowest));
  double tooFine = floorTolerance;
  bool exceeded = bounds.maxError.has_value();
  AdaptiveSurface best = MeshAt(grid, tiling, fits, threads);
  if (!fitsBudget(best)) return best;  // the tiles' least: two triangles each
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
      fits = middle;
      best = std::move(trial);
      if (count >= budget - budget / 100) break;  // within 1 % of the budget
    } else {
      tooFine = middle;
      exceeded = true;
    }
  }
  // Where the count leaps (noise: one point pulls its neighbours off), the tolerance found may
  // leave most of the budget unused: then the seams at that tolerance, and every tile inserting
  // its share of the rest, greedily. That one is kept when it is as close to the grid, or when the
  // other leaves more than half the budget unused (on noise the largest error hardly falls as
  // points are added, but the surface follows the ground far better).
  if (static_cast<int64_t>(best.TriangleCount()) < budget - budget / 100) {
    AdaptiveSurface shared = MeshAt(grid, tiling, fits, threads, budget, floorTolerance);
    const bool halfUnused = static_cast<int64_t>(best.TriangleCount()) < budget / 2;
    if (static_cast<int64_t>(shared.TriangleCount()) <= budget &&
        (halfUnused || shared.largestError <= best.largestError))
      best = std::move(shared);
  }
  return best;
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
