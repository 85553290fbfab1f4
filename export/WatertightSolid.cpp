#include "export/WatertightSolid.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

#include "grid/HeightGrid.h"
#include "mesh/AdaptiveSurface.h"
#include "mesh/MeshBuilder.h"

namespace {

// About this many grid points go into one chunk, so a chunk stays under two megabytes (some 1.6 MB
// of STL, less of OBJ) whatever the grid's width: each thread keeps two chunk buffers.
constexpr int64_t kPointsPerChunk = 16384;

// One corner of a triangle: a grid point on the top surface, the point of the floor ring below an
// edge grid point, or the floor's centre.
struct Corner {
  enum Kind : uint8_t { kTop, kFloor, kCentre } kind;
  int32_t c;
  int32_t r;
};

Corner Top(int32_t c, int32_t r) {
  return Corner{Corner::kTop, c, r};
}
Corner Floor(int32_t c, int32_t r) {
  return Corner{Corner::kFloor, c, r};
}

int32_t RowsPerChunk(const HeightGrid& grid) {
  return static_cast<int32_t>(std::max<int64_t>(1, kPointsPerChunk / grid.width));
}

size_t Bands(int32_t rows, int32_t rowsPerChunk) {
  return rows <= 0 ? 0 : static_cast<size_t>((rows + rowsPerChunk - 1) / rowsPerChunk);
}

uint64_t RingLength(const HeightGrid& grid) {
  return 2 * (static_cast<uint64_t>(grid.width) - 1) + 2 * (static_cast<uint64_t>(grid.height) - 1);
}

// 1-based OBJ indices: the grid points row by row from the north, then the floor ring (east along
// row 0, south down column W-1, west along row H-1, north up column 0), then the centre.
uint64_t IndexOf(const HeightGrid& grid, const Corner& corner) {
  const uint64_t w = static_cast<uint64_t>(grid.width);
  const uint64_t h = static_cast<uint64_t>(grid.height);
  const uint64_t ring = w * h + 1;
  const uint64_t c = static_cast<uint64_t>(corner.c);
  const uint64_t r = static_cast<uint64_t>(corner.r);
  switch (corner.kind) {
    case Corner::kTop:
      return 1 + c + r * w;
    case Corner::kCentre:
      return ring + RingLength(grid);
    case Corner::kFloor:
      break;
  }
  if (r == 0) return ring + c;
  if (c == w - 1) return ring + (w - 1) + r;
  if (r == h - 1) return ring + (w - 1) + (h - 1) + (w - 1 - c);
  return ring + 2 * (w - 1) + (h - 1) + (h - 1 - r);
}

// World position, right-handed: the products index x spacing that the mesh builder uses, so wall
// and floor corners lie exactly below the top surface's edge. Row 0 is the north edge; a row
// index times the spacing is exact in a double, so (H-1-r) s and r s hold no rounding either.
void PositionOf(const HeightGrid& grid, UpAxis up, const Corner& corner, double out[3]) {
  const double s = static_cast<double>(grid.scale);
  double east = 0.0, south = 0.0, height = kFloorLevel;
  if (corner.kind == Corner::kCentre) {
    east = static_cast<double>(grid.width - 1) * s / 2.0;
    south = static_cast<double>(grid.height - 1) * s / 2.0;
  } else {
    east = static_cast<double>(corner.c) * s;
    south = static_cast<double>(corner.r) * s;
    if (corner.kind == Corner::kTop) height = static_cast<double>(grid.At(corner.c, corner.r));
  }
  out[0] = east;
  if (up == UpAxis::kY) {
    out[1] = height;
    out[2] = south;
    return;
  }
  out[1] = corner.kind == Corner::kCentre ? south
                                          : static_cast<double>(grid.height - 1 - corner.r) * s;
  out[2] = height;
}

// The top surface's triangles of rows rowBegin..rowEnd-1 of cells, counter-clockwise seen from
// above (north up, east right): A C B, A D C of the cell A B C D that starts at (c, r).
template <typename Emit>
void EmitSurface(const HeightGrid& grid, int32_t rowBegin, int32_t rowEnd, Emit&& emit) {
  for (int32_t r = rowBegin; r < rowEnd; ++r) {
    for (int32_t c = 0; c + 1 < grid.width; ++c) {
      emit(Top(c, r), Top(c + 1, r + 1), Top(c + 1, r));
      emit(Top(c, r), Top(c, r + 1), Top(c + 1, r + 1));
    }
  }
}

// Every wall quad (top, bottom, bottom, top, in the mesh builder's corner order) as two triangles
// wound to face out, and under its lower edge one floor triangle to the centre, facing down.
template <typename Emit>
void EmitRim(const HeightGrid& grid, Emit&& emit) {
  const int32_t w = grid.width;
  const int32_t h = grid.height;
  const Corner centre{Corner::kCentre, 0, 0};
  const auto wall = [&](Corner t0, Corner b0, Corner b1, Corner t1) {
    emit(t0, b1, b0);
    emit(t0, t1, b1);
    emit(centre, b0, b1);
  };
  for (int32_t c = 0; c + 1 < w; ++c) {
    wall(Top(c, 0), Floor(c, 0), Floor(c + 1, 0), Top(c + 1, 0));
    wall(Top(c + 1, h - 1), Floor(c + 1, h - 1), Floor(c, h - 1), Top(c, h - 1));
  }
  for (int32_t r = 0; r + 1 < h; ++r) {
    wall(Top(0, r + 1), Floor(0, r + 1), Floor(0, r), Top(0, r));
    wall(Top(w - 1, r), Floor(w - 1, r), Floor(w - 1, r + 1), Top(w - 1, r + 1));
  }
}

void AppendInteger(std::string& out, int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// The shortest text that reads back as the same double, in no locale.
void AppendReal(std::string& out, double value) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

void AppendVertex(std::string& out, const double position[3]) {
  out += "v ";
  AppendReal(out, position[0]);
  out += ' ';
  AppendReal(out, position[1]);
  out += ' ';
  AppendReal(out, position[2]);
  out += '\n';
}

void AppendFloat(std::string& out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const char bytes[4] = {static_cast<char>(bits & 0xFF), static_cast<char>((bits >> 8) & 0xFF),
                         static_cast<char>((bits >> 16) & 0xFF), static_cast<char>((bits >> 24) & 0xFF)};
  out.append(bytes, 4);
}

void AppendStlTriangle(const HeightGrid& grid, std::string& out, const Corner& a, const Corner& b,
                       const Corner& c) {
  // The corners as the file holds them, and the normal from those: from the double geometry it
  // could disagree with the written corners (heights past 2^24 round), and checkers flip such facets.
  float corners[3][3];
  const Corner* which[3] = {&a, &b, &c};
  for (int k = 0; k < 3; ++k) {
    double position[3];
    PositionOf(grid, UpAxis::kZ, *which[k], position);
    for (int axis = 0; axis < 3; ++axis) corners[k][axis] = static_cast<float>(position[axis]);
  }
  double u[3], v[3];
  for (int axis = 0; axis < 3; ++axis) {
    u[axis] = static_cast<double>(corners[1][axis]) - corners[0][axis];
    v[axis] = static_cast<double>(corners[2][axis]) - corners[0][axis];
  }
  double n[3] = {u[1] * v[2] - u[2] * v[1], u[2] * v[0] - u[0] * v[2], u[0] * v[1] - u[1] * v[0]};
  const double length = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
  for (double& component : n) component = length > 0.0 ? component / length : 0.0;  // a folded wall: 0
  for (double component : n) AppendFloat(out, static_cast<float>(component));
  for (const auto& corner : corners) {
    for (float value : corner) AppendFloat(out, value);
  }
  out.append(2, '\0');
}

// The 80-byte header and the triangle count. Not "solid ...": readers take a file that starts so
// for the text form.
void AppendStlHeader(uint64_t triangles, std::string& out) {
  std::string header = "binary STL of a closed solid from scarpwork-cli: x east, y north, z up";
  header.resize(80, ' ');
  out += header;
  const uint32_t count = static_cast<uint32_t>(triangles);
  const char bytes[4] = {static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF),
                         static_cast<char>((count >> 16) & 0xFF), static_cast<char>((count >> 24) & 0xFF)};
  out.append(bytes, 4);
}

}  // namespace

std::optional<std::string> SolidRefusal(const HeightGrid& grid) {
  if (grid.width < 2 || grid.height < 2) {
    return "a grid of " + std::to_string(grid.width) + "x" + std::to_string(grid.height) +
           " samples has no solid: it takes at least 2x2 samples";
  }
  if (!(grid.scale > 0.0f) || !std::isfinite(grid.scale))
    return "a grid whose scale is not above 0 has no solid";
  return std::nullopt;
}

std::optional<std::string> StlRangeRefusal(const HeightGrid& grid) {
  // Heights are 32-bit integers, always within a float's range; the extent is what can pass it.
  const double s = static_cast<double>(grid.scale);
  const double east = static_cast<double>(grid.width - 1) * s;
  const double north = static_cast<double>(grid.height - 1) * s;
  if (std::isfinite(static_cast<float>(east)) && std::isfinite(static_cast<float>(north))) return std::nullopt;
  char text[160];
  std::snprintf(text, sizeof text,
                "the solid's extent of %.7g x %.7g passes the largest float in an STL file (%.7g); "
                "export it as OBJ or with a smaller scale",
                east, north, static_cast<double>(std::numeric_limits<float>::max()));
  return std::string(text);
}

uint64_t SolidTriangleCount(const HeightGrid& grid) {
  const uint64_t cells = (static_cast<uint64_t>(grid.width) - 1) * (static_cast<uint64_t>(grid.height) - 1);
  return 2 * cells + 3 * RingLength(grid);
}

size_t ObjChunkCount(const HeightGrid& grid) {
  const int32_t rows = RowsPerChunk(grid);
  return 1 + Bands(grid.height, rows) + 1 + Bands(grid.height - 1, rows) + 1;
}

void FormatObjChunk(const HeightGrid& grid, UpAxis up, size_t chunk, std::string& out) {
  const int32_t rows = RowsPerChunk(grid);
  const size_t vertexBands = Bands(grid.height, rows);
  const size_t faceBands = Bands(grid.height - 1, rows);
  if (chunk == 0) {
    out += "# closed solid of a ";
    AppendInteger(out, grid.width);
    out += 'x';
    AppendInteger(out, grid.height);
    out += up == UpAxis::kY ? " sample grid from scarpwork-cli: x east, y up, z south; floor at y = -16\n"
                            : " sample grid from scarpwork-cli: x east, y north, z up; floor at z = -16\n";
    return;
  }
  --chunk;
  double position[3];
  if (chunk < vertexBands) {
    const int32_t begin = static_cast<int32_t>(chunk) * rows;
    const int32_t end = std::min(grid.height, begin + rows);
    for (int32_t r = begin; r < end; ++r) {
      for (int32_t c = 0; c < grid.width; ++c) {
        PositionOf(grid, up, Top(c, r), position);
        AppendVertex(out, position);
      }
    }
    return;
  }
  chunk -= vertexBands;
  if (chunk == 0) {
    // The floor ring in index order, then the centre.
    const int32_t w = grid.width, h = grid.height;
    for (int32_t c = 0; c < w; ++c) PositionOf(grid, up, Floor(c, 0), position), AppendVertex(out, position);
    for (int32_t r = 1; r < h; ++r) PositionOf(grid, up, Floor(w - 1, r), position), AppendVertex(out, position);
    for (int32_t c = w - 2; c >= 0; --c)
      PositionOf(grid, up, Floor(c, h - 1), position), AppendVertex(out, position);
    for (int32_t r = h - 2; r >= 1; --r) PositionOf(grid, up, Floor(0, r), position), AppendVertex(out, position);
    PositionOf(grid, up, Corner{Corner::kCentre, 0, 0}, position);
    AppendVertex(out, position);
    return;
  }
  --chunk;
  const auto face = [&](const Corner& a, const Corner& b, const Corner& c) {
    out += "f ";
    AppendInteger(out, static_cast<int64_t>(IndexOf(grid, a)));
    out += ' ';
    AppendInteger(out, static_cast<int64_t>(IndexOf(grid, b)));
    out += ' ';
    AppendInteger(out, static_cast<int64_t>(IndexOf(grid, c)));
    out += '\n';
  };
  if (chunk < faceBands) {
    const int32_t begin = static_cast<int32_t>(chunk) * rows;
    EmitSurface(grid, begin, std::min(grid.height - 1, begin + rows), face);
    return;
  }
  EmitRim(grid, face);
}

size_t StlChunkCount(const HeightGrid& grid) {
  return 1 + Bands(grid.height - 1, RowsPerChunk(grid)) + 1;
}

void FormatStlChunk(const HeightGrid& grid, size_t chunk, std::string& out) {
  const int32_t rows = RowsPerChunk(grid);
  const size_t faceBands = Bands(grid.height - 1, rows);
  if (chunk == 0) {
    AppendStlHeader(SolidTriangleCount(grid), out);
    return;
  }
  --chunk;
  const auto triangle = [&](const Corner& a, const Corner& b, const Corner& c) {
    AppendStlTriangle(grid, out, a, b, c);
  };
  if (chunk < faceBands) {
    const int32_t begin = static_cast<int32_t>(chunk) * rows;
    EmitSurface(grid, begin, std::min(grid.height - 1, begin + rows), triangle);
    return;
  }
  EmitRim(grid, triangle);
}

// The adaptive solid's rim: the boundary points of each side, and where each side's floor points
// start in the floor ring (east along row 0, south down column W-1, west along row H-1, north up
// column 0, as the full solid's ring runs).
struct AdaptiveSolid::Rim {
  const AdaptiveSurface& s;
  uint64_t rightAt, backAt, leftAt, length;

  explicit Rim(const AdaptiveSurface& surface)
      : s(surface),
        rightAt(s.frontColumns.size() - 1),
        backAt(rightAt + s.rightRows.size() - 1),
        leftAt(backAt + s.backColumns.size() - 1),
        length(leftAt + s.leftRows.size() - 1) {}

  static uint64_t Place(const std::vector<int32_t>& points, int32_t at) {
    return static_cast<uint64_t>(std::lower_bound(points.begin(), points.end(), at) - points.begin());
  }
  // The floor corner's place in the ring, from 0.
  uint64_t RingPlace(const Corner& corner) const {
    const int32_t w = s.width, h = s.height;
    if (corner.r == 0) return Place(s.frontColumns, corner.c);
    if (corner.c == w - 1) return rightAt + Place(s.rightRows, corner.r);
    if (corner.r == h - 1) return backAt + (s.backColumns.size() - 1 - Place(s.backColumns, corner.c));
    return leftAt + (s.leftRows.size() - 1 - Place(s.leftRows, corner.r));
  }

  // Every wall quad on two neighbouring boundary points, then the floor triangle under it, wound
  // as the full solid's.
  template <typename Triangle>
  void Emit(Triangle&& emit) const {
    const int32_t w = s.width, h = s.height;
    const Corner centre{Corner::kCentre, 0, 0};
    const auto wall = [&](Corner t0, Corner b0, Corner b1, Corner t1) {
      emit(t0, b1, b0);
      emit(t0, t1, b1);
      emit(centre, b0, b1);
    };
    for (size_t k = 0; k + 1 < s.frontColumns.size(); ++k) {
      const int32_t c = s.frontColumns[k], c1 = s.frontColumns[k + 1];
      wall(Top(c, 0), Floor(c, 0), Floor(c1, 0), Top(c1, 0));
    }
    for (size_t k = 0; k + 1 < s.backColumns.size(); ++k) {
      const int32_t c = s.backColumns[k], c1 = s.backColumns[k + 1];
      wall(Top(c1, h - 1), Floor(c1, h - 1), Floor(c, h - 1), Top(c, h - 1));
    }
    for (size_t k = 0; k + 1 < s.leftRows.size(); ++k) {
      const int32_t r = s.leftRows[k], r1 = s.leftRows[k + 1];
      wall(Top(0, r1), Floor(0, r1), Floor(0, r), Top(0, r));
    }
    for (size_t k = 0; k + 1 < s.rightRows.size(); ++k) {
      const int32_t r = s.rightRows[k], r1 = s.rightRows[k + 1];
      wall(Top(w - 1, r), Floor(w - 1, r), Floor(w - 1, r1), Top(w - 1, r1));
    }
  }
};

namespace {

// Triangles of the adaptive surface per chunk, about a full chunk's worth of bytes.
constexpr size_t kAdaptiveTrianglesPerChunk = 2 * kPointsPerChunk;

size_t ChunksOf(size_t items, size_t perChunk) {
  return (items + perChunk - 1) / perChunk;
}

// The surface's triangles [first, last), wound counter-clockwise seen from above in the
// right-handed frames (the surface runs so in the grid's own frame, whose rows run south).
template <typename Emit>
void EmitAdaptiveSurface(const AdaptiveSurface& surface, size_t first, size_t last, Emit&& emit) {
  const auto w = static_cast<uint32_t>(surface.width);
  const auto corner = [w](uint32_t sample) {
    return Top(static_cast<int32_t>(sample % w), static_cast<int32_t>(sample / w));
  };
  for (size_t t = first; t < last; ++t) {
    const uint32_t* v = surface.triangles.data() + 3 * t;
    emit(corner(v[0]), corner(v[2]), corner(v[1]));
  }
}

}  // namespace

AdaptiveSolid::AdaptiveSolid(const HeightGrid& grid, const AdaptiveSurface& surface)
    : grid_(grid), surface_(surface), vertices_(SurfaceVertices(surface)) {}

AdaptiveSolid::~AdaptiveSolid() = default;

uint64_t AdaptiveSolid::TriangleCount() const {
  return surface_.TriangleCount() + 3 * Rim(surface_).length;
}

size_t AdaptiveSolid::ObjChunkCount() const {
  return 1 + ChunksOf(vertices_.size(), kPointsPerChunk) + 1 +
         ChunksOf(surface_.TriangleCount(), kAdaptiveTrianglesPerChunk) + 1;
}

void AdaptiveSolid::FormatObjChunk(UpAxis up, size_t chunk, std::string& out) const {
  const size_t vertexChunks = ChunksOf(vertices_.size(), kPointsPerChunk);
  const size_t faceChunks = ChunksOf(surface_.TriangleCount(), kAdaptiveTrianglesPerChunk);
  const Rim rim(surface_);
  const auto w = static_cast<uint32_t>(grid_.width);
  if (chunk == 0) {
    ::FormatObjChunk(grid_, up, 0, out);
    return;
  }
  --chunk;
  double position[3];
  if (chunk < vertexChunks) {
    const size_t first = chunk * kPointsPerChunk;
    const size_t last = std::min(vertices_.size(), first + kPointsPerChunk);
    for (size_t k = first; k < last; ++k) {
      PositionOf(grid_, up, Top(static_cast<int32_t>(vertices_[k] % w), static_cast<int32_t>(vertices_[k] / w)),
                 position);
      AppendVertex(out, position);
    }
    return;
  }
  chunk -= vertexChunks;
  const int32_t wi = grid_.width, h = grid_.height;
  if (chunk == 0) {
    const auto floorPoint = [&](int32_t c, int32_t r) {
      PositionOf(grid_, up, Floor(c, r), position);
      AppendVertex(out, position);
    };
    const auto& s = surface_;
    for (size_t k = 0; k < s.frontColumns.size(); ++k) floorPoint(s.frontColumns[k], 0);
    for (size_t k = 1; k < s.rightRows.size(); ++k) floorPoint(wi - 1, s.rightRows[k]);
    for (size_t k = s.backColumns.size() - 1; k-- > 0;) floorPoint(s.backColumns[k], h - 1);
    for (size_t k = s.leftRows.size() - 1; k-- > 1;) floorPoint(0, s.leftRows[k]);
    PositionOf(grid_, up, Corner{Corner::kCentre, 0, 0}, position);
    AppendVertex(out, position);
    return;
  }
  --chunk;
  const uint64_t ringBase = vertices_.size() + 1;
  const auto indexOf = [&](const Corner& corner) -> uint64_t {
    switch (corner.kind) {
      case Corner::kTop: {
        const uint32_t sample = static_cast<uint32_t>(corner.c) + static_cast<uint32_t>(corner.r) * w;
        return 1 + static_cast<uint64_t>(std::lower_bound(vertices_.begin(), vertices_.end(), sample) -
                                         vertices_.begin());
      }
      case Corner::kCentre:
        return ringBase + rim.length;
      case Corner::kFloor:
        break;
    }
    return ringBase + rim.RingPlace(corner);
  };
  const auto face = [&](const Corner& a, const Corner& b, const Corner& c) {
    out += "f ";
    AppendInteger(out, static_cast<int64_t>(indexOf(a)));
    out += ' ';
    AppendInteger(out, static_cast<int64_t>(indexOf(b)));
    out += ' ';
    AppendInteger(out, static_cast<int64_t>(indexOf(c)));
    out += '\n';
  };
  if (chunk < faceChunks) {
    const size_t first = chunk * kAdaptiveTrianglesPerChunk;
    EmitAdaptiveSurface(surface_, first, std::min(surface_.TriangleCount(), first + kAdaptiveTrianglesPerChunk),
                        face);
    return;
  }
  rim.Emit(face);
}

size_t AdaptiveSolid::StlChunkCount() const {
  return 1 + ChunksOf(surface_.TriangleCount(), kAdaptiveTrianglesPerChunk) + 1;
}

void AdaptiveSolid::FormatStlChunk(size_t chunk, std::string& out) const {
  const size_t faceChunks = ChunksOf(surface_.TriangleCount(), kAdaptiveTrianglesPerChunk);
  if (chunk == 0) {
    AppendStlHeader(TriangleCount(), out);
    return;
  }
  --chunk;
  const auto triangle = [&](const Corner& a, const Corner& b, const Corner& c) {
    AppendStlTriangle(grid_, out, a, b, c);
  };
  if (chunk < faceChunks) {
    const size_t first = chunk * kAdaptiveTrianglesPerChunk;
    EmitAdaptiveSurface(surface_, first, std::min(surface_.TriangleCount(), first + kAdaptiveTrianglesPerChunk),
                        triangle);
    return;
  }
  Rim(surface_).Emit(triangle);
}

FloorCrossing SamplesAtOrBelowFloor(const HeightGrid& grid) {
  FloorCrossing crossing;
  for (int32_t sample : grid.samples) {
    if (sample > kFloorLevel) continue;
    crossing.lowest = crossing.count == 0 ? sample : std::min(crossing.lowest, sample);
    ++crossing.count;
  }
  return crossing;
}
