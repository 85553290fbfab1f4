#pragma once
// Polygon: one face of a mesh, with its corners, unit normal and texture axes (world units).

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "base/Vector3.h"

struct Polygon {
  char item[32] = "Outer";  // NUL-terminated item name, written as the T3D Item attribute
  int32_t flags = 0;        // written only when non-zero
  Vector3 origin;
  Vector3 normal;
  Vector3 textureU;
  Vector3 textureV;
  int32_t vertexCount = 0;

  // Appends a corner. The first four live inside the record, so the mesh's triangles and quads
  // cost no heap allocation of their own.
  void AddVertex(const Vector3& corner);
  // normal = (B - A) x (C - A) of the first three corners, normalised; nothing with fewer than three.
  // A zero cross product (collinear or coincident first corners) takes the normal from the whole
  // outline (Newell's method), and (0, 0, 0) when the polygon has no area, so a normal is always a number.
  // A vector whose squared length leaves float's range is scaled by a power of two before Normalize.
  void ComputeNormal();

  std::span<const Vector3> Vertices() const;
  const Vector3& Vertex(int32_t index) const { return Vertices()[index]; }

 private:
  std::array<Vector3, 4> inlineVertices_{};
  std::vector<Vector3> moreVertices_;  // all corners once there are more than four
};

// The normal ComputeNormal gives a polygon with these corners (at least three), for writers that
// make the corners without a Polygon record.
Vector3 PolygonNormal(std::span<const Vector3> corners);
