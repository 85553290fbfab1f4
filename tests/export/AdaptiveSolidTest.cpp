// The adaptive solids, checked against every bound they promise: each grid sample within the error
// of the surface, the budget kept, the same result at any thread count; the OBJ and STL solids
// closed, facing out and enclosing the surface's own volume; the T3D polygons planar, convex, of at
// most 16 corners, facing out, and meeting edge for edge.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "SolidMesh.h"
#include "base/ByteSink.h"
#include "export/AdaptiveT3d.h"
#include "export/WatertightSolid.h"
#include "grid/HeightGrid.h"
#include "mesh/AdaptiveSurface.h"

namespace {

using namespace solid_mesh;

struct GridCase {
  const char* name;
  int32_t width;
  int32_t height;
  int (*height_at)(int32_t c, int32_t r);
};

uint32_t Hash(int32_t c, int32_t r) {
  uint32_t x = static_cast<uint32_t>(c) * 73856093u ^ static_cast<uint32_t>(r) * 19349663u;
  x ^= x >> 13;
  x *= 0x5bd1e995u;
  return x ^ (x >> 15);
}

const GridCase kGrids[] = {
    {"flat", 33, 17, [](int32_t, int32_t) { return 100; }},
    {"one ramp", 40, 30, [](int32_t c, int32_t r) { return 3 * c + 2 * r; }},
    {"a single spike", 31, 31, [](int32_t c, int32_t r) { return c == 15 && r == 15 ? 500 : 0; }},
    {"random", 24, 20, [](int32_t c, int32_t r) { return static_cast<int>(Hash(c, r) % 1000); }},
    {"terraces with cliffs", 50, 40, [](int32_t c, int32_t r) { return 100 * ((c + r / 2) / 10); }},
    {"1xN", 1, 40, [](int32_t c, int32_t r) { return static_cast<int>(Hash(c, r) % 50); }},
    {"two samples wide", 2, 45, [](int32_t c, int32_t r) { return static_cast<int>(Hash(c, r) % 300); }},
    {"Nx1", 40, 1, [](int32_t c, int32_t r) { return static_cast<int>(Hash(c, r) % 50) - 7; }},
    {"heights at and below the floor", 20, 20,
     [](int32_t c, int32_t r) { return c == 3 && r == 0 ? -16 : static_cast<int>(Hash(c, r) % 80) - 40; }},
    // Heights near the ends of their range: the exact arithmetic must not overflow.
    {"heights of two thousand million", 17, 13,
     [](int32_t c, int32_t r) { return static_cast<int>(Hash(c, r) % 4000000000u - 2000000000u); }},
    // Several tiles each way: seams inside the grid.
    {"hills over several tiles", 530, 270,
     [](int32_t c, int32_t r) {
       return static_cast<int>(std::lround(400.0 * std::sin(c * 0.02) * std::cos(r * 0.03))) +
              static_cast<int>(Hash(c, r) % 7);
     }},
};

HeightGrid MakeGrid(const GridCase& g) {
  HeightGrid grid(g.width, g.height);
  grid.scale = 16.0f;
  for (int32_t r = 0; r < g.height; ++r) {
    for (int32_t c = 0; c < g.width; ++c) grid.At(c, r) = g.height_at(c, r);
  }
  return grid;
}

class StringSink : public ByteSink {
 public:
  bool Write(const void* data, size_t size) override {
    text.append(static_cast<const char*>(data), size);
    return true;
  }
  std::string text;
};

// The largest vertical distance of a sample from the surface, every sample looked up in the
// triangles that hold it (corners and edges included); a sample no triangle holds fails.
double LargestDistance(const HeightGrid& grid, const AdaptiveSurface& surface) {
  const int32_t w = grid.width, h = grid.height;
  std::vector<double> distance(grid.samples.size(), -1.0);
  double area = 0.0;
  for (size_t t = 0; t < surface.TriangleCount(); ++t) {
    int64_t x[3], y[3];
    double z[3];
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = surface.triangles[3 * t + k];
      x[k] = v % w, y[k] = v / w, z[k] = grid.samples[v];
    }
    const int64_t twice = (x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0]);
    EXPECT_GT(twice, 0) << "every triangle runs counter-clockwise and has an area";
    if (twice <= 0) continue;
    area += twice / 2.0;
    for (int64_t r = *std::min_element(y, y + 3); r <= *std::max_element(y, y + 3); ++r) {
      for (int64_t c = *std::min_element(x, x + 3); c <= *std::max_element(x, x + 3); ++c) {
        double weight[3];
        bool inside = true;
        for (int k = 0; k < 3; ++k) {
          const int i = (k + 1) % 3, j = (k + 2) % 3;
          const int64_t e = (x[j] - x[i]) * (r - y[i]) - (y[j] - y[i]) * (c - x[i]);
          inside = inside && e >= 0;
          weight[k] = static_cast<double>(e) / static_cast<double>(twice);
        }
        if (!inside) continue;
        const double at = weight[0] * z[0] + weight[1] * z[1] + weight[2] * z[2];
        double& d = distance[static_cast<size_t>(c + r * w)];
        d = std::max(d, std::abs(at - grid.At(static_cast<int32_t>(c), static_cast<int32_t>(r))));
      }
    }
  }
  EXPECT_DOUBLE_EQ(area, double(w - 1) * (h - 1)) << "the triangles cover the grid's rectangle";
  double largest = 0.0;
  for (size_t i = 0; i < distance.size(); ++i) {
    EXPECT_GE(distance[i], 0.0) << "no triangle holds sample " << i;
    largest = std::max(largest, distance[i]);
  }
  return largest;
}

// A grid one sample wide or high: the line through its boundary points.
double LargestLineDistance(const HeightGrid& grid, const AdaptiveSurface& surface) {
  const bool column = grid.width == 1;
  const std::vector<int32_t>& points = column ? surface.leftRows : surface.frontColumns;
  EXPECT_EQ(points, column ? surface.rightRows : surface.backColumns);
  EXPECT_EQ(points.front(), 0);
  EXPECT_EQ(points.back(), (column ? grid.height : grid.width) - 1);
  const auto at = [&](int32_t i) { return double(column ? grid.At(0, i) : grid.At(i, 0)); };
  double largest = 0.0;
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    const int32_t a = points[k], b = points[k + 1];
    for (int32_t i = a; i <= b; ++i)
      largest = std::max(largest, std::abs(at(a) + (at(b) - at(a)) * (i - a) / (b - a) - at(i)));
  }
  return largest;
}

// The solid's volume above the floor from the surface itself: each triangle's prism to the floor.
double SurfaceVolume(const HeightGrid& grid, const AdaptiveSurface& surface) {
  const double s = grid.scale;
  double volume = 0.0;
  for (size_t t = 0; t < surface.TriangleCount(); ++t) {
    double x[3], y[3], z = 0.0;
    for (int k = 0; k < 3; ++k) {
      const uint32_t v = surface.triangles[3 * t + k];
      x[k] = (v % grid.width) * s, y[k] = double(v / grid.width) * s;
      z += (grid.samples[v] + 16.0) / 3.0;
    }
    volume += ((x[1] - x[0]) * (y[2] - y[0]) - (y[1] - y[0]) * (x[2] - x[0])) / 2.0 * z;
  }
  return volume;
}

// Outward, for a solid whose heights all lie above the floor: the top faces up, the floor down,
// each wall away from the solid's vertical axis. `up` is the height axis, `centre` the middle of
// the floor.
void ExpectFacingOut(const std::vector<std::vector<Point>>& faces, int up, const Point& centre) {
  size_t wrong = 0;
  for (const auto& corners : faces) {
    Point n{0, 0, 0};  // Newell's normal: any polygon, its area's direction
    Point mean{0, 0, 0};
    for (size_t k = 0; k < corners.size(); ++k) {
      const Point& a = corners[k];
      const Point& b = corners[(k + 1) % corners.size()];
      n[0] += (a[1] - b[1]) * (a[2] + b[2]);
      n[1] += (a[2] - b[2]) * (a[0] + b[0]);
      n[2] += (a[0] - b[0]) * (a[1] + b[1]);
      for (int i = 0; i < 3; ++i) mean[i] += a[i] / corners.size();
    }
    const bool onFloor =
        std::all_of(corners.begin(), corners.end(), [&](const Point& p) { return p[up] == -16.0; });
    if (onFloor) {
      wrong += n[up] < 0 ? 0 : 1;
    } else if (std::abs(n[up]) > 1e-9 * std::sqrt(Dot(n, n))) {
      wrong += n[up] > 0 ? 0 : 1;
    } else {
      Point out = Minus(mean, centre);
      out[up] = 0;
      wrong += Dot(out, n) > 0 ? 0 : 1;
    }
  }
  EXPECT_EQ(wrong, 0u) << "faces that point into the solid";
}

std::vector<std::vector<Point>> Faces(const Mesh& mesh) {
  std::vector<std::vector<Point>> faces;
  for (const auto& t : mesh.triangles)
    faces.push_back({mesh.vertices[t[0]], mesh.vertices[t[1]], mesh.vertices[t[2]]});
  return faces;
}

void CheckObjAndStl(const HeightGrid& grid, const AdaptiveSurface& surface, bool aboveFloor) {
  const WatertightSolid solid(grid, surface, kFloorLevel, "scarpwork-cli");
  const double expected = SurfaceVolume(grid, surface);
  const double s = grid.scale;
  for (const UpAxis up : {UpAxis::kZ, UpAxis::kY}) {
    std::string text;
    for (size_t chunk = 0; chunk < solid.ObjChunkCount(); ++chunk) solid.FormatObjChunk(up, chunk, text);
    const Mesh mesh = ParseObj(text);
    EXPECT_EQ(mesh.triangles.size(), solid.TriangleCount());
    EXPECT_EQ(OpenEdges(mesh), 0u);
    EXPECT_NEAR(Volume(mesh), expected, 1e-9 * std::abs(expected) + 1e-6);
    const int axis = up == UpAxis::kZ ? 2 : 1;
    Point centre{(grid.width - 1) * s / 2, (grid.height - 1) * s / 2, (grid.height - 1) * s / 2};
    centre[axis] = 0;
    if (up == UpAxis::kZ) centre[2] = 0;
    if (aboveFloor) ExpectFacingOut(Faces(mesh), axis, centre);
  }
  std::string bytes;
  for (size_t chunk = 0; chunk < solid.StlChunkCount(); ++chunk) solid.FormatStlChunk(chunk, bytes);
  const Mesh mesh = ParseStl(bytes);
  EXPECT_EQ(mesh.triangles.size(), solid.TriangleCount());
  EXPECT_NEAR(Volume(mesh), expected, 1e-5 * std::abs(expected) + 1.0);
  if (!aboveFloor) return;
  EXPECT_EQ(OpenEdges(mesh), 0u);
  ExpectFacingOut(Faces(mesh), 2, {(grid.width - 1) * s / 2, (grid.height - 1) * s / 2, 0});
  for (size_t t = 0; t < mesh.triangles.size(); ++t) {
    const auto& v = mesh.triangles[t];
    const Point n = Cross(Minus(mesh.vertices[v[1]], mesh.vertices[v[0]]),
                          Minus(mesh.vertices[v[2]], mesh.vertices[v[0]]));
    EXPECT_GT(Dot(n, mesh.storedNormals[t]), 0.0) << "the stored normal agrees with the winding";
  }
}

struct T3dPolygon {
  int64_t link = 0;
  Point normal{};
  std::vector<Point> corners;
};

std::vector<T3dPolygon> ParseT3d(const std::string& text) {
  std::vector<T3dPolygon> polygons;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    EXPECT_TRUE(!line.empty() && line.back() == '\r') << "CR LF line ends";
    if (!line.empty()) line.pop_back();
    const auto read = [&](const char* key, Point& p) {
      const size_t at = line.find(key);
      if (at == std::string::npos) return false;
      std::sscanf(line.c_str() + at + std::strlen(key), "%lf,%lf,%lf", &p[0], &p[1], &p[2]);
      return true;
    };
    Point p;
    if (const size_t at = line.find("Link="); at != std::string::npos) {
      polygons.emplace_back().link = std::stoll(line.substr(at + 5));
    } else if (read("Normal", p)) {
      polygons.back().normal = p;
    } else if (read("Vertex", p)) {
      polygons.back().corners.push_back(p);
    }
  }
  return polygons;
}

void CheckT3d(const HeightGrid& grid, const AdaptiveSurface& surface, bool aboveFloor) {
  StringSink sink;
  ASSERT_TRUE(WriteAdaptiveT3d(grid, surface, kFloorLevel, sink, 3));
  ASSERT_TRUE(sink.text.starts_with("Begin PolyList\r\n"));
  ASSERT_TRUE(sink.text.ends_with("End PolyList\r\n"));
  const std::vector<T3dPolygon> polygons = ParseT3d(sink.text);
  ASSERT_EQ(static_cast<int64_t>(polygons.size()), AdaptiveT3dPolygonCount(surface));
  EXPECT_EQ(polygons.size(), 1 + surface.TriangleCount() + (surface.frontColumns.size() - 1) +
                                 (surface.backColumns.size() - 1) + (surface.leftRows.size() - 1) +
                                 (surface.rightRows.size() - 1));
  std::vector<std::vector<Point>> faces;
  for (size_t i = 0; i < polygons.size(); ++i) {
    const T3dPolygon& polygon = polygons[i];
    EXPECT_EQ(polygon.link, static_cast<int64_t>(i + 1));
    const auto& v = polygon.corners;
    EXPECT_TRUE(v.size() >= 3 && v.size() <= 16) << v.size() << " corners";
    faces.push_back(v);
    if (!aboveFloor || grid.width < 2 || grid.height < 2) continue;
    // Planar, convex, and the written normal the corners' own (to the six decimals written).
    const Point n = Cross(Minus(v[1], v[0]), Minus(v[2], v[0]));
    const double length = std::sqrt(Dot(n, n));
    ASSERT_GT(length, 0.0);
    for (int k = 0; k < 3; ++k) EXPECT_NEAR(polygon.normal[k], n[k] / length, 1e-6);
    for (size_t k = 0; k < v.size(); ++k) {
      EXPECT_NEAR(Dot(Minus(v[k], v[0]), n) / length, 0.0, 1e-9) << "planar";
      const Point turn =
          Cross(Minus(v[(k + 1) % v.size()], v[k]), Minus(v[(k + 2) % v.size()], v[(k + 1) % v.size()]));
      EXPECT_GE(Dot(turn, n), 0.0) << "convex";
    }
  }
  if (!aboveFloor || grid.width < 2 || grid.height < 2) return;
  const double s = grid.scale;
  ExpectFacingOut(faces, 2, {(grid.width - 1) * s / 2, (grid.height - 1) * s / 2, 0});
  if (faces.size() > 4000) return;  // the edge check below takes time in the square of the corners
  // Each edge of the solid shared: every edge, cut at the corners that lie on it, runs the other
  // way in another polygon piece for piece (the floor's edges meet the walls' lower edges so).
  std::set<Point> corners;
  for (const auto& f : faces) corners.insert(f.begin(), f.end());
  std::map<std::pair<Point, Point>, int> pieces;
  for (const auto& f : faces) {
    for (size_t k = 0; k < f.size(); ++k) {
      const Point a = f[k], b = f[(k + 1) % f.size()];
      const Point d = Minus(b, a);
      std::vector<std::pair<double, Point>> along{{0.0, a}, {1.0, b}};
      for (const Point& p : corners) {
        const Point q = Minus(p, a);
        const double t = Dot(q, d) / Dot(d, d);
        const Point off = Cross(q, d);
        if (t > 0 && t < 1 && Dot(off, off) == 0) along.emplace_back(t, p);
      }
      std::sort(along.begin(), along.end());
      for (size_t i = 0; i + 1 < along.size(); ++i) ++pieces[{along[i].second, along[i + 1].second}];
    }
  }
  size_t unshared = 0;
  for (const auto& [piece, count] : pieces) {
    const auto reverse = pieces.find({piece.second, piece.first});
    if (count != 1 || reverse == pieces.end() || reverse->second != 1) ++unshared;
  }
  EXPECT_EQ(unshared, 0u) << "edge pieces not shared once each way";
}

bool AboveFloor(const HeightGrid& grid) {
  return std::all_of(grid.samples.begin(), grid.samples.end(), [](int32_t z) { return z > -16; });
}

void CheckEverything(const HeightGrid& grid, const AdaptiveSurface& surface, double maxError) {
  const bool line = grid.width < 2 || grid.height < 2;
  const double largest = line ? LargestLineDistance(grid, surface) : LargestDistance(grid, surface);
  EXPECT_LE(largest, maxError * (1 + 1e-12) + 1e-9);
  EXPECT_NEAR(surface.largestError, largest, 1e-9 * (1 + largest)) << "the largest error reported";
  const bool aboveFloor = AboveFloor(grid);
  if (!line) CheckObjAndStl(grid, surface, aboveFloor);
  CheckT3d(grid, surface, aboveFloor);
}

TEST(AdaptiveSolidTest, EveryGridAtEveryErrorKeepsEveryBound) {
  for (const GridCase& g : kGrids) {
    const HeightGrid grid = MakeGrid(g);
    for (const double maxError : {0.0, 3.5, 60.0}) {
      SCOPED_TRACE(std::string(g.name) + " within " + std::to_string(maxError));
      const AdaptiveSurface surface = BuildAdaptiveSurface(grid, AdaptiveBounds{maxError, std::nullopt}, 3);
      CheckEverything(grid, surface, maxError);
      // The same surface on one thread.
      const AdaptiveSurface alone = BuildAdaptiveSurface(grid, AdaptiveBounds{maxError, std::nullopt}, 1);
      EXPECT_EQ(alone.triangles, surface.triangles);
      EXPECT_EQ(alone.frontColumns, surface.frontColumns);
      EXPECT_EQ(alone.leftRows, surface.leftRows);
    }
  }
}

TEST(AdaptiveSolidTest, ExactSurfaceDropsWhatAPlaneHolds) {
  // Flat and evenly sloped ground: the rectangle's two triangles (one tile), corners only.
  for (const size_t which : {0u, 1u}) {
    const HeightGrid grid = MakeGrid(kGrids[which]);
    const AdaptiveSurface surface = BuildAdaptiveSurface(grid, AdaptiveBounds{0.0, std::nullopt}, 0);
    EXPECT_EQ(surface.TriangleCount(), 2u) << kGrids[which].name;
    EXPECT_EQ(SurfaceVertices(surface).size(), 4u);
    // A budget alone that the exact surface fits gives the exact surface.
    const AdaptiveSurface budgeted = BuildAdaptiveSurface(grid, AdaptiveBounds{std::nullopt, 100}, 0);
    EXPECT_EQ(budgeted.triangles, surface.triangles);
    EXPECT_EQ(budgeted.largestError, 0.0);
  }
  // A spike: its point, the four corners, and a ring of three or four of its neighbours that keeps
  // the slopes off every other sample (the ring encloses no sample but the spike).
  const HeightGrid spike = MakeGrid(kGrids[2]);
  const AdaptiveSurface surface = BuildAdaptiveSurface(spike, AdaptiveBounds{0.0, std::nullopt}, 0);
  const size_t vertices = SurfaceVertices(surface).size();
  EXPECT_TRUE(vertices == 8 || vertices == 9) << vertices;
  EXPECT_EQ(surface.TriangleCount(), 2 * (vertices - 4) + 2) << "V - 4 inside the rectangle";
}

TEST(AdaptiveSolidTest, TheFirstBoundReachedWins) {
  const HeightGrid grid = MakeGrid(kGrids[10]);
  const AdaptiveSurface exact = BuildAdaptiveSurface(grid, AdaptiveBounds{0.0, std::nullopt}, 0);
  for (const int64_t budget : {int64_t{1}, int64_t{50}, int64_t{3000}}) {
    SCOPED_TRACE(budget);
    // The budget alone, and beside an error it stops first.
    for (const auto maxError : {std::optional<double>(), std::optional<double>(0.0)}) {
      const AdaptiveSurface surface = BuildAdaptiveSurface(grid, AdaptiveBounds{maxError, budget}, 4);
      // A rectangle takes two triangles at least.
      EXPECT_LE(static_cast<int64_t>(surface.TriangleCount()), std::max<int64_t>(budget, 2));
      EXPECT_GT(surface.largestError, 0.0);
      CheckEverything(grid, surface, surface.largestError);
      const AdaptiveSurface alone = BuildAdaptiveSurface(grid, AdaptiveBounds{maxError, budget}, 1);
      EXPECT_EQ(alone.triangles, surface.triangles);
    }
  }
  // A 3000-triangle budget is used nearly whole.
  const AdaptiveSurface most = BuildAdaptiveSurface(grid, AdaptiveBounds{std::nullopt, 3000}, 0);
  EXPECT_GE(most.TriangleCount(), 2900u);
  // An error that stops first leaves the budget unused.
  const AdaptiveSurface loose = BuildAdaptiveSurface(grid, AdaptiveBounds{60.0, exact.TriangleCount()}, 0);
  const AdaptiveSurface byError = BuildAdaptiveSurface(grid, AdaptiveBounds{60.0, std::nullopt}, 0);
  EXPECT_EQ(loose.triangles, byError.triangles);
  EXPECT_LT(loose.TriangleCount(), exact.TriangleCount());
}

TEST(AdaptiveSolidTest, EveryBudgetIsKeptOnEveryGround) {
  // Noise and terraces put many triangles at one error: the count leaps there.
  for (const GridCase& g : kGrids) {
    if (g.width < 2 || g.height < 2) continue;
    const HeightGrid grid = MakeGrid(g);
    for (const int64_t budget : {int64_t{2}, int64_t{25}, int64_t{400}, int64_t{5000}}) {
      SCOPED_TRACE(std::string(g.name) + " in " + std::to_string(budget));
      const AdaptiveSurface surface = BuildAdaptiveSurface(grid, AdaptiveBounds{std::nullopt, budget}, 8);
      EXPECT_LE(static_cast<int64_t>(surface.TriangleCount()), budget);
      CheckEverything(grid, surface, surface.largestError);
      const AdaptiveSurface alone = BuildAdaptiveSurface(grid, AdaptiveBounds{std::nullopt, budget}, 1);
      EXPECT_EQ(alone.triangles, surface.triangles);
      EXPECT_EQ(alone.frontColumns, surface.frontColumns);
      EXPECT_EQ(alone.rightRows, surface.rightRows);
    }
  }
}

TEST(AdaptiveSolidTest, ABudgetKeepsItsCountWhereTheRemovalFreesLessThanEstimated) {
  // Noise over 4 x 4 tiles (and over fewer, larger ones with the smaller budget): at these budgets the
  // blocks the removal is estimated on free more than the whole does, and the tiles are made again.
  HeightGrid grid(257, 257);
  for (int32_t r = 0; r < grid.height; ++r)
    for (int32_t c = 0; c < grid.width; ++c) grid.At(c, r) = static_cast<int32_t>(Hash(c, r) % 128);
  for (const int64_t budget : {int64_t{700}, int64_t{4100}}) {
    SCOPED_TRACE(budget);
    const AdaptiveSurface surface = BuildAdaptiveSurface(grid, AdaptiveBounds{std::nullopt, budget}, 8);
    EXPECT_LE(static_cast<int64_t>(surface.TriangleCount()), budget);
    EXPECT_GE(static_cast<int64_t>(surface.TriangleCount()), budget * 9 / 10);
    CheckEverything(grid, surface, surface.largestError);
    EXPECT_EQ(BuildAdaptiveSurface(grid, AdaptiveBounds{std::nullopt, budget}, 1).triangles,
              surface.triangles);
  }
}

TEST(AdaptiveSolidTest, ABudgetStopsAtTheSmallestErrorThatFits) {
  // A level rim round hills, as one tile (its sides need no points): the budget's surface is the one
  // within the error it ends at, and any smaller error takes more than the budget.
  HeightGrid grid(48, 40);
  for (int32_t r = 1; r + 1 < grid.height; ++r) {
    for (int32_t c = 1; c + 1 < grid.width; ++c)
      grid.At(c, r) = static_cast<int32_t>(std::lround(500 + 400 * std::sin(c * 0.2) * std::cos(r * 0.15)));
  }
  for (const int64_t budget : {int64_t{2}, int64_t{3}, int64_t{57}, int64_t{300}, int64_t{1500}}) {
    SCOPED_TRACE(budget);
    const AdaptiveSurface surface = BuildAdaptiveSurface(grid, AdaptiveBounds{std::nullopt, budget, 47}, 1);
    EXPECT_LE(static_cast<int64_t>(surface.TriangleCount()), budget);
    const double error = surface.largestError;
    const AdaptiveSurface within = BuildAdaptiveSurface(grid, AdaptiveBounds{error, std::nullopt, 47}, 1);
    EXPECT_EQ(within.triangles, surface.triangles);
    if (error > 0) {
      const AdaptiveSurface finer =
          BuildAdaptiveSurface(grid, AdaptiveBounds{std::nextafter(error, 0.0), std::nullopt, 47}, 1);
      EXPECT_GT(static_cast<int64_t>(finer.TriangleCount()), budget);
    }
  }
}

TEST(AdaptiveSolidTest, ABudgetOnASmallGridIsAsCloseAsTheBestErrorThatFits) {
  // Noise, and smooth hills, over a few tiles: the budget's error is at most that of the surface within
  // the smallest error whose count fits, found here by bisecting the error; the count within the budget,
  // the same bytes on one thread and on eight.
  HeightGrid noise(301, 201), hills(301, 201);
  for (int32_t r = 0; r < noise.height; ++r) {
    for (int32_t c = 0; c < noise.width; ++c) {
      noise.At(c, r) = static_cast<int32_t>(Hash(c, r) % 128);
      hills.At(c, r) = static_cast<int32_t>(std::lround(300 * std::sin(c * 0.05) * std::cos(r * 0.04)));
    }
  }
  for (const HeightGrid* grid : {&noise, &hills}) {
    for (const int64_t budget : {int64_t{300}, int64_t{1000}, int64_t{5000}, int64_t{20000}}) {
      SCOPED_TRACE(std::to_string(grid == &noise) + " noise in " + std::to_string(budget));
      // Halving from the relief, then bisecting geometrically. On the hills the count is not monotone in
      // the error near some budgets (5000 fits at 2.727 but not at 2.733), so there a bisection's landing
      // is luck and only the count and bytes are checked.
      const auto [lowest, highest] = std::minmax_element(grid->samples.begin(), grid->samples.end());
      double fits = *highest - *lowest, tooFine = 0.0;
      for (int step = 0; step < 60; ++step) {
        const double middle = tooFine > 0.0 ? std::sqrt(fits * tooFine) : fits / 2.0;
        const auto count =
            BuildAdaptiveSurface(*grid, AdaptiveBounds{middle, std::nullopt}, 8).TriangleCount();
        (static_cast<int64_t>(count) <= budget ? fits : tooFine) = middle;
      }
      const double reference =
          BuildAdaptiveSurface(*grid, AdaptiveBounds{fits, std::nullopt}, 8).largestError;
      const AdaptiveSurface surface = BuildAdaptiveSurface(*grid, AdaptiveBounds{std::nullopt, budget}, 8);
      EXPECT_LE(static_cast<int64_t>(surface.TriangleCount()), budget);
      if (grid == &noise) EXPECT_LE(surface.largestError, reference);
      EXPECT_EQ(BuildAdaptiveSurface(*grid, AdaptiveBounds{std::nullopt, budget}, 1).triangles,
                surface.triangles);
    }
  }
}

TEST(AdaptiveSolidTest, EachStepInsertsTheFarthestSample) {
  // A level rim (its sides need no points at any error) round rough ground, as one tile: each step
  // inserts the sample farthest from the surface, whatever the error the run stops at, so a run to a
  // smaller error goes through every step of a run to a larger one and keeps its points.
  HeightGrid grid(48, 40);
  for (int32_t r = 1; r + 1 < grid.height; ++r) {
    for (int32_t c = 1; c + 1 < grid.width; ++c) grid.At(c, r) = static_cast<int32_t>(Hash(c, r) % 1000);
  }
  AdaptiveBounds bounds{std::nullopt, std::nullopt, 47};
  std::vector<uint32_t> coarser;
  for (const double maxError : {400.0, 250.0, 120.0, 60.0, 20.0}) {
    SCOPED_TRACE(maxError);
    bounds.maxError = maxError;
    const AdaptiveSurface surface = BuildAdaptiveSurface(grid, bounds, 1);
    const std::vector<uint32_t> points = SurfaceVertices(surface);
    EXPECT_TRUE(std::includes(points.begin(), points.end(), coarser.begin(), coarser.end()));
    EXPECT_LT(coarser.size(), points.size());
    coarser = points;
  }
}

}  // namespace
