#pragma once
// The grid's closed solid as a watertight triangle mesh, in Wavefront OBJ text and binary STL, each
// cut into chunks that can be formatted independently (in parallel) and written in order.
//
// The solid is the exported one: the top surface (each cell split A B C, A C D as the mesh builder
// splits it), walls down to the floor level and the floor. Unlike the T3D floor's single quad, the
// floor here is a fan of triangles from its centre to every wall's lower edge, so every edge is
// shared by exactly two triangles, in opposite directions, and every normal points out of the solid
// (as long as every height lies above the floor level).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "mesh/SolidLayout.h"

struct AdaptiveSurface;

// Which axis the heights run along in an OBJ file.
enum class UpAxis { kY, kZ };

// Why the grid has no solid to write (fewer than 2 x 2 samples, a spacing not finite or not above 0),
// or nothing.
std::optional<std::string> SolidRefusal(const HeightGrid& grid);

// Why the grid's solid does not fit an STL file's 32-bit floats (its extent passes the largest
// float), or nothing.
std::optional<std::string> StlRangeRefusal(const HeightGrid& grid);
// The same for the solid moved by east and north: why its placed coordinates pass the largest float.
std::optional<std::string> StlPlacedRangeRefusal(const HeightGrid& grid, double east, double north);
// How far an STL's floats move the solid's x and y once it is moved by east and north (every column's
// x, every row's y, the floor's centre): 0 when each is held exactly.
double StlPlacedRounding(const HeightGrid& grid, double east, double north);

// How far an STL's 32-bit floats move the grid's heights: the largest rounding of a sample or of the
// floor at floorLevel past 2^24 (a float holds every integer within 2^24, not all beyond); 0 when every
// height is held exactly, as OBJ's text always holds it. Positions are left out: a float spacing's
// products, like a fractional floor within 2^24, round by a fraction of a float step in any format
// that stores floats.
double StlHeightRounding(const HeightGrid& grid, double floorLevel);

// The solid on the full grid (every cell two triangles) or on an adaptive surface of it (its
// triangles, walls under its boundary points), in OBJ text and binary STL. The floor is a fan to
// every wall's lower edge. program: the name the files' first line gives as their maker.
class WatertightSolid {
 public:
  // floorLevel: the floor's height in world units.
  WatertightSolid(const HeightGrid& grid, double floorLevel, std::string program);
  WatertightSolid(const HeightGrid& grid, const AdaptiveSurface& surface, double floorLevel,
                  std::string program);

  // Moves the solid in x and y so that the first sample (row 0, column 0: north-west) lies at east,
  // north; heights stay. With y up, z is then minus the northing.
  void PlaceFirstSampleAt(double east, double north);

  // Top triangles (2 per cell, or the surface's), 2 per wall and one floor triangle under each wall.
  uint64_t TriangleCount() const;

  // OBJ: vertices (the top points in sample order, the floor ring under the boundary points, the
  // floor's centre), then the triangles as "f" lines of 1-based indices. Chunk 0 is a comment line
  // naming the grid and its axes.
  size_t ObjChunkCount() const;
  void FormatObjChunk(UpAxis up, size_t chunk, std::string& out) const;

  // Binary STL: an 80-byte header (its text, then zero bytes) and the triangle count, then 50 bytes
  // per triangle (unit normal and three corners as little-endian floats, a zero attribute), Z up.
  // Each normal is computed from the float corners as written, so a reader that recomputes it
  // agrees. Chunk 0 is the header.
  size_t StlChunkCount() const;
  void FormatStlChunk(size_t chunk, std::string& out) const;

 private:
  struct Corner;
  template <typename Emit>
  void EmitTop(int64_t first, int64_t last, Emit&& emit) const;
  template <typename Emit>
  void EmitRim(Emit&& emit) const;
  void AppendPosition(std::string& out, UpAxis up, const Corner& corner) const;
  uint64_t IndexOf(const Corner& corner) const;
  uint64_t RingPlace(const Corner& corner) const;
  void AppendStlTriangle(std::string& out, const Corner& a, const Corner& b, const Corner& c) const;

  SolidLayout layout_;
  std::string program_;
  std::vector<uint32_t> vertices_;  // an adaptive surface's sample indices, ascending
  uint64_t vertexCount_;            // top points
  uint64_t pointsPerChunk_;         // top points per vertex chunk
  int64_t topPerChunk_;             // top items per face chunk
  double offsetEast_ = 0.0;         // added to every x, north and south coordinate
  double offsetNorth_ = 0.0;
  double offsetSouth_ = 0.0;
};

// Samples at or below floorLevel, where the walls fold and the solid crosses itself.
struct FloorCrossing {
  uint64_t count = 0;
  int32_t lowest = 0;
};
FloorCrossing SamplesAtOrBelowFloor(const HeightGrid& grid, double floorLevel);
