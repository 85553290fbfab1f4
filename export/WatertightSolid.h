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

struct AdaptiveSurface;
struct HeightGrid;

// Which axis the heights run along in an OBJ file.
enum class UpAxis { kY, kZ };

// Why the grid has no solid to write (fewer than 2 x 2 samples, or a spacing not above 0), or nothing.
std::optional<std::string> SolidRefusal(const HeightGrid& grid);

// Why the grid's solid does not fit an STL file's 32-bit floats (its extent passes the largest
// float), or nothing.
std::optional<std::string> StlRangeRefusal(const HeightGrid& grid);

// Triangles of the solid: 2 per cell, 2 per wall quad and one floor triangle under each wall.
uint64_t SolidTriangleCount(const HeightGrid& grid);

// OBJ: vertices (the grid points, the floor ring under the edge points, the floor's centre), then
// the triangles as "f" lines of 1-based indices. Chunk 0 is a comment line naming the grid and
// its axes.
size_t ObjChunkCount(const HeightGrid& grid);
void FormatObjChunk(const HeightGrid& grid, UpAxis up, size_t chunk, std::string& out);

// Binary STL: an 80-byte header and the triangle count, then 50 bytes per triangle (unit normal and
// three corners as little-endian floats, a zero attribute), Z up. Each normal is computed from the
// float corners as written, so a reader that recomputes it agrees. Chunk 0 is the header.
size_t StlChunkCount(const HeightGrid& grid);
void FormatStlChunk(const HeightGrid& grid, size_t chunk, std::string& out);

// The same solid on an adaptive surface of grid (its triangles, walls under its boundary points, the
// floor a fan to every wall's lower edge), in the same frames. The OBJ's vertices are the surface's
// points in sample order, then the floor ring under its boundary points, then the centre.
class AdaptiveSolid {
 public:
  AdaptiveSolid(const HeightGrid& grid, const AdaptiveSurface& surface);
  ~AdaptiveSolid();

  uint64_t TriangleCount() const;
  size_t ObjChunkCount() const;
  void FormatObjChunk(UpAxis up, size_t chunk, std::string& out) const;
  size_t StlChunkCount() const;
  void FormatStlChunk(size_t chunk, std::string& out) const;

 private:
  struct Rim;
  const HeightGrid& grid_;
  const AdaptiveSurface& surface_;
  std::vector<uint32_t> vertices_;  // the surface's sample indices, ascending
};

// Samples at or below the floor level, where the walls fold and the solid crosses itself.
struct FloorCrossing {
  uint64_t count = 0;
  int32_t lowest = 0;
};
FloorCrossing SamplesAtOrBelowFloor(const HeightGrid& grid);
