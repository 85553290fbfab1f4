#include "export/WatertightSolid.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <limits>
#include <utility>

#include "grid/HeightGrid.h"
#include "mesh/AdaptiveSurface.h"

namespace {

// About this many grid points go into one chunk, so a chunk stays under two megabytes (some 1.6 MB
// of STL, less of OBJ) whatever the grid's width: each thread keeps two chunk buffers.
constexpr int64_t kPointsPerChunk = 16384;
// Triangles of an adaptive surface per chunk, about a full chunk's worth of bytes.
constexpr int64_t kAdaptiveTrianglesPerChunk = 2 * kPointsPerChunk;

size_t ChunksOf(uint64_t items, uint64_t perChunk) {
  return static_cast<size_t>((items + perChunk - 1) / perChunk);
}

void AppendInteger(std::string& out, int64_t value) {
  char text[24];
  const auto result = std::to_chars(text, text + sizeof text, value);
  out.append(text, result.ptr);
}

// A line of a letter and three numbers, the reals as the shortest text that reads back as the same
// double (in no locale), made whole and then appended once.
template <typename Number>
void AppendLine(std::string& out, char letter, Number a, Number b, Number c) {
  char text[3 * 32 + 4];
  char* at = text;
  *at++ = letter;
  for (const Number value : {a, b, c}) {
    *at++ = ' ';
    at = std::to_chars(at, text + sizeof text, value).ptr;
  }
  *at++ = '\n';
  out.append(text, at);
}

// A float as four little-endian bytes at out; returns the end.
char* PutFloat(char* out, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (int k = 0; k < 4; ++k) *out++ = static_cast<char>((bits >> (8 * k)) & 0xFF);
  return out;
}

}  // namespace

// One corner of a triangle: a point of the solid (SolidLayout), or the floor's centre.
struct WatertightSolid::Corner {
  SolidPoint point;
  bool centre = false;
};

WatertightSolid::WatertightSolid(const HeightGrid& grid, double floorLevel, std::string program)
    : layout_(grid, floorLevel),
      program_(std::move(program)),
      vertexCount_(static_cast<uint64_t>(grid.width) * static_cast<uint64_t>(grid.height)) {
  // Bands of whole rows: of grid points, and of cells.
  const int64_t rows = std::max<int64_t>(1, kPointsPerChunk / grid.width);
  pointsPerChunk_ = static_cast<uint64_t>(rows * grid.width);
  topPerChunk_ = std::max<int64_t>(1, rows * layout_.ColumnCells());
}

WatertightSolid::WatertightSolid(const HeightGrid& grid, const AdaptiveSurface& surface, double floorLevel,
                                 std::string program)
    : layout_(grid, surface, floorLevel),
      program_(std::move(program)),
      vertices_(SurfaceVertices(surface)),
      vertexCount_(vertices_.size()),
      pointsPerChunk_(kPointsPerChunk),
      topPerChunk_(kAdaptiveTrianglesPerChunk) {}

// The top's triangles of items [first, last), counter-clockwise seen from above (north up, east
// right): A C B, A D C of the cell A B C D at (c, r); a surface's triangles the other way round from
// its own (it runs counter-clockwise in the grid's frame, whose rows run south).
template <typename Emit>
void WatertightSolid::EmitTop(int64_t first, int64_t last, Emit&& emit) const {
  if (!layout_.HasCells()) {
    for (int64_t t = first; t < last; ++t) {
      const std::array<SolidPoint, 3> v = layout_.Triangle(t);
      emit(Corner{v[0]}, Corner{v[2]}, Corner{v[1]});
    }
    return;
  }
  const auto columns = static_cast<int32_t>(layout_.ColumnCells());
  auto c = static_cast<int32_t>(first % columns), r = static_cast<int32_t>(first / columns);
  for (int64_t item = first; item < last; ++item) {
    emit(Corner{TopPoint(c, r)}, Corner{TopPoint(c + 1, r + 1)}, Corner{TopPoint(c + 1, r)});
    emit(Corner{TopPoint(c, r)}, Corner{TopPoint(c, r + 1)}, Corner{TopPoint(c + 1, r + 1)});
    if (++c == columns) c = 0, ++r;
  }
}

// Every wall (top, floor, floor, top) as two triangles wound to face out, and under its lower edge one
// floor triangle to the centre, facing down.
template <typename Emit>
void WatertightSolid::EmitRim(Emit&& emit) const {
  const Corner centre{SolidPoint{}, true};
  layout_.ForEachWall([&](const std::array<SolidPoint, 4>& wall) {
    const Corner t0{wall[0]}, b0{wall[1]}, b1{wall[2]}, t1{wall[3]};
    emit(t0, b1, b0);
    emit(t0, t1, b1);
    emit(centre, b0, b1);
  });
}

// "v x y z": right-handed, the corner where the layout puts it (index times spacing, so wall and
// floor corners lie exactly below the top's edge), x east; row 0 is the north edge, so with z up y is
// (H-1-r) s (a row index times the spacing is exact in a double: no rounding either way).
void WatertightSolid::AppendPosition(std::string& out, UpAxis up, const Corner& corner) const {
  const HeightGrid& grid = layout_.Grid();
  double east, south, north, height = layout_.FloorLevel();
  if (corner.centre) {
    east = layout_.Along(grid.width - 1) / 2.0;
    south = north = layout_.Along(grid.height - 1) / 2.0;
  } else {
    const Vector3 v = layout_.Corner(corner.point);
    east = v.x;
    south = v.y;
    height = v.z;
    north = layout_.Along(grid.height - 1 - corner.point.r);
  }
  east += offsetEast_;
  north += offsetNorth_;
  south += offsetSouth_;
  AppendLine(out, 'v', east, up == UpAxis::kY ? height : north, up == UpAxis::kY ? south : height);
}

// The floor corner's place in the ring, from 0: east along row 0, south down column W-1, west along
// row H-1, north up column 0, under the boundary points.
uint64_t WatertightSolid::RingPlace(const Corner& corner) const {
  const int32_t c = corner.point.c, r = corner.point.r;
  const HeightGrid& grid = layout_.Grid();
  const auto walls = [this](Side side) { return static_cast<uint64_t>(layout_.Walls(side)); };
  const uint64_t rightAt = walls(Side::kFront), backAt = rightAt + walls(Side::kRight),
                 leftAt = backAt + walls(Side::kBack);
  if (r == 0) return layout_.BoundaryPlace(Side::kFront, c);
  if (c == grid.width - 1) return rightAt + layout_.BoundaryPlace(Side::kRight, r);
  if (r == grid.height - 1) return backAt + (walls(Side::kBack) - layout_.BoundaryPlace(Side::kBack, c));
  return leftAt + (walls(Side::kLeft) - layout_.BoundaryPlace(Side::kLeft, r));
}

// 1-based OBJ indices: the top points, then the floor ring, then the centre.
uint64_t WatertightSolid::IndexOf(const Corner& corner) const {
  const uint64_t ring = vertexCount_ + 1;
  if (corner.centre) return ring + static_cast<uint64_t>(layout_.WallItems());
  if (corner.point.floor) return ring + RingPlace(corner);
  const uint32_t sample = static_cast<uint32_t>(corner.point.c) +
                          static_cast<uint32_t>(corner.point.r) * static_cast<uint32_t>(layout_.Grid().width);
  if (layout_.HasCells()) return 1 + static_cast<uint64_t>(sample);
  return 1 + static_cast<uint64_t>(std::lower_bound(vertices_.begin(), vertices_.end(), sample) -
                                   vertices_.begin());
}

void WatertightSolid::AppendStlTriangle(std::string& out, const Corner& a, const Corner& b,
                                        const Corner& c) const {
  // The corners as the file holds them, and the normal from those: from the double geometry it
  // could disagree with the written corners (heights past 2^24 round), and checkers flip such facets.
  float corners[3][3];
  const Corner* which[3] = {&a, &b, &c};
  const HeightGrid& grid = layout_.Grid();
  for (int k = 0; k < 3; ++k) {
    double position[3];
    if (which[k]->centre) {
      position[0] = layout_.Along(grid.width - 1) / 2.0;
      position[1] = layout_.Along(grid.height - 1) / 2.0;
      position[2] = layout_.FloorLevel();
    } else {
      const Vector3 v = layout_.Corner(which[k]->point);
      position[0] = v.x;
      position[1] = layout_.Along(grid.height - 1 - which[k]->point.r);
      position[2] = v.z;
    }
    position[0] += offsetEast_;
    position[1] += offsetNorth_;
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
  char record[50];
  char* at = record;
  for (double component : n) at = PutFloat(at, static_cast<float>(component));
  for (const auto& corner : corners) {
    for (float value : corner) at = PutFloat(at, value);
  }
  *at++ = '\0';
  *at++ = '\0';
  out.append(record, at);
}

std::optional<std::string> SolidRefusal(const HeightGrid& grid) {
  if (grid.width < 2 || grid.height < 2) {
    return "a grid of " + std::to_string(grid.width) + "x" + std::to_string(grid.height) +
           " samples has no solid: it takes at least 2x2 samples";
  }
  if (!std::isfinite(grid.scale)) return "a grid whose scale is not finite has no solid";
  if (!(grid.scale > 0.0f)) return "a grid whose scale is not above 0 has no solid";
  return std::nullopt;
}

std::optional<std::string> StlRangeRefusal(const HeightGrid& grid) {
  // Heights are 32-bit integers, always within a float's range; the extent is what can pass it.
  const double east = GridAlong(grid.scale, grid.width - 1);
  const double north = GridAlong(grid.scale, grid.height - 1);
  if (std::isfinite(static_cast<float>(east)) && std::isfinite(static_cast<float>(north)))
    return std::nullopt;
  char text[160];
  std::snprintf(text, sizeof text,
                "the solid's extent of %.7g x %.7g passes the largest float in an STL file (%.7g); "
                "export it as OBJ or with a smaller scale",
                east, north, static_cast<double>(std::numeric_limits<float>::max()));
  return std::string(text);
}

std::optional<std::string> StlPlacedRangeRefusal(const HeightGrid& grid, double east, double north) {
  const double reach = std::max({std::abs(east), std::abs(east + GridAlong(grid.scale, grid.width - 1)),
                                 std::abs(north), std::abs(north - GridAlong(grid.scale, grid.height - 1))});
  if (std::isfinite(static_cast<float>(reach))) return std::nullopt;
  char text[160];
  std::snprintf(text, sizeof text,
                "the placed solid reaches %.7g, past the largest float in an STL file (%.7g); export it as "
                "OBJ",
                reach, static_cast<double>(std::numeric_limits<float>::max()));
  return std::string(text);
}

double StlPlacedRounding(const HeightGrid& grid, double east, double north) {
  const auto off = [](double exact) {
    return std::abs(static_cast<double>(static_cast<float>(exact)) - exact);
  };
  // As the solid writes them: the offset added to the index times the spacing.
  const double lastEast = GridAlong(grid.scale, grid.width - 1),
               lastNorth = GridAlong(grid.scale, grid.height - 1);
  const double northShift = north - lastNorth;
  double largest = std::max(off(lastEast / 2.0 + east), off(lastNorth / 2.0 + northShift));
  for (int32_t c = 0; c < grid.width; ++c) largest = std::max(largest, off(GridAlong(grid.scale, c) + east));
  for (int32_t r = 0; r < grid.height; ++r)
    largest = std::max(largest, off(GridAlong(grid.scale, r) + northShift));
  return largest;
}

double StlHeightRounding(const HeightGrid& grid, double floorLevel) {
  constexpr int32_t kExactInFloat = int32_t{1} << 24;
  double largest = 0.0;
  if (std::abs(floorLevel) > kExactInFloat)
    largest = std::abs(static_cast<double>(static_cast<float>(floorLevel)) - floorLevel);
  for (int32_t sample : grid.samples) {
    if (sample > kExactInFloat || sample < -kExactInFloat) {
      const double exact = static_cast<double>(sample);
      largest = std::max(largest, std::abs(static_cast<double>(static_cast<float>(exact)) - exact));
    }
  }
  return largest;
}

void WatertightSolid::PlaceFirstSampleAt(double east, double north) {
  // Row 0 is at Along(H-1) north and at 0 south before the move.
  offsetEast_ = east;
  offsetNorth_ = north - layout_.Along(layout_.Grid().height - 1);
  offsetSouth_ = -north;
}

uint64_t WatertightSolid::TriangleCount() const {
  const auto top = static_cast<uint64_t>(layout_.TopItems());
  return (layout_.HasCells() ? 2 * top : top) + 3 * static_cast<uint64_t>(layout_.WallItems());
}

size_t WatertightSolid::ObjChunkCount() const {
  return 1 + ChunksOf(vertexCount_, pointsPerChunk_) + 1 +
         ChunksOf(static_cast<uint64_t>(layout_.TopItems()), static_cast<uint64_t>(topPerChunk_)) + 1;
}

void WatertightSolid::FormatObjChunk(UpAxis up, size_t chunk, std::string& out) const {
  const HeightGrid& grid = layout_.Grid();
  const size_t vertexChunks = ChunksOf(vertexCount_, pointsPerChunk_);
  const size_t faceChunks =
      ChunksOf(static_cast<uint64_t>(layout_.TopItems()), static_cast<uint64_t>(topPerChunk_));
  if (chunk == 0) {
    out += "# closed solid of a ";
    AppendInteger(out, grid.width);
    out += 'x';
    AppendInteger(out, grid.height);
    out += " sample grid from ";
    out += program_;
    out += up == UpAxis::kY ? ": x east, y up, z south; floor at y = "
                            : ": x east, y north, z up; floor at z = ";
    char floor[32];
    out.append(floor, std::to_chars(floor, floor + sizeof floor, layout_.FloorLevel()).ptr);
    out += '\n';
    return;
  }
  --chunk;
  if (chunk < vertexChunks) {
    const uint64_t first = chunk * pointsPerChunk_;
    const uint64_t last = std::min(vertexCount_, first + pointsPerChunk_);
    const auto w = static_cast<uint32_t>(grid.width);
    if (layout_.HasCells()) {
      // Whole rows of grid points.
      for (auto r = static_cast<int32_t>(first / w); r < static_cast<int32_t>(last / w); ++r) {
        for (int32_t c = 0; c < grid.width; ++c) AppendPosition(out, up, Corner{TopPoint(c, r)});
      }
      return;
    }
    for (uint64_t k = first; k < last; ++k) {
      const uint32_t sample = vertices_[k];
      AppendPosition(out, up,
                     Corner{TopPoint(static_cast<int32_t>(sample % w), static_cast<int32_t>(sample / w))});
    }
    return;
  }
  chunk -= vertexChunks;
  if (chunk == 0) {
    // The floor ring in index order, then the centre.
    const int32_t right = grid.width - 1, back = grid.height - 1;
    const auto floor = [&](int32_t c, int32_t r) { AppendPosition(out, up, Corner{SolidPoint{c, r, true}}); };
    const auto at = [this](Side side, int64_t k) { return layout_.BoundaryPoint(side, k); };
    for (int64_t k = 0; k <= layout_.Walls(Side::kFront); ++k) floor(at(Side::kFront, k), 0);
    for (int64_t k = 1; k <= layout_.Walls(Side::kRight); ++k) floor(right, at(Side::kRight, k));
    for (int64_t k = layout_.Walls(Side::kBack) - 1; k >= 0; --k) floor(at(Side::kBack, k), back);
    for (int64_t k = layout_.Walls(Side::kLeft) - 1; k >= 1; --k) floor(0, at(Side::kLeft, k));
    AppendPosition(out, up, Corner{SolidPoint{}, true});
    return;
  }
  --chunk;
  const auto face = [&](const Corner& a, const Corner& b, const Corner& c) {
    AppendLine(out, 'f', IndexOf(a), IndexOf(b), IndexOf(c));
  };
  if (chunk < faceChunks) {
    const int64_t first = static_cast<int64_t>(chunk) * topPerChunk_;
    EmitTop(first, std::min(layout_.TopItems(), first + topPerChunk_), face);
    return;
  }
  EmitRim(face);
}

size_t WatertightSolid::StlChunkCount() const {
  return 1 + ChunksOf(static_cast<uint64_t>(layout_.TopItems()), static_cast<uint64_t>(topPerChunk_)) + 1;
}

void WatertightSolid::FormatStlChunk(size_t chunk, std::string& out) const {
  const size_t faceChunks =
      ChunksOf(static_cast<uint64_t>(layout_.TopItems()), static_cast<uint64_t>(topPerChunk_));
  if (chunk == 0) {
    // The 80-byte header and the triangle count. Not "solid ...": readers take a file that starts
    // so for the text form. Zeros after the text end it for readers that print it as a C string.
    std::string header = "binary STL of a closed solid from " + program_ + ": x east, y north, z up";
    header.resize(80, '\0');
    out += header;
    const auto count = static_cast<uint32_t>(TriangleCount());
    const char bytes[4] = {static_cast<char>(count & 0xFF), static_cast<char>((count >> 8) & 0xFF),
                           static_cast<char>((count >> 16) & 0xFF), static_cast<char>((count >> 24) & 0xFF)};
    out.append(bytes, 4);
    return;
  }
  --chunk;
  const auto triangle = [&](const Corner& a, const Corner& b, const Corner& c) {
    AppendStlTriangle(out, a, b, c);
  };
  if (chunk < faceChunks) {
    const int64_t first = static_cast<int64_t>(chunk) * topPerChunk_;
    EmitTop(first, std::min(layout_.TopItems(), first + topPerChunk_), triangle);
    return;
  }
  EmitRim(triangle);
}

FloorCrossing SamplesAtOrBelowFloor(const HeightGrid& grid, double floorLevel) {
  FloorCrossing crossing;
  for (int32_t sample : grid.samples) {
    if (sample > floorLevel) continue;
    crossing.lowest = crossing.count == 0 ? sample : std::min(crossing.lowest, sample);
    ++crossing.count;
  }
  return crossing;
}
