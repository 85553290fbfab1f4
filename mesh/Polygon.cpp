#include "mesh/Polygon.h"

#include <algorithm>
#include <cmath>

namespace {

bool IsZero(const Vector3& v) {
  return v.x == 0.0 && v.y == 0.0 && v.z == 0.0;
}

bool IsFinite(const Vector3& v) {
  return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

// Twice the polygon's vector area, summed edge by edge around the whole outline (Newell). For a
// planar outline it points the same way as (B - A) x (C - A) of any three counter-clockwise corners,
// and it stays meaningful when the first corners repeat or lie on one line.
Vector3 OutlineNormal(std::span<const Vector3> corners) {
  Vector3 sum;  // starts at +0.0, so an axis the outline never leaves sums to +0.0
  for (size_t i = 0; i < corners.size(); ++i) {
    const Vector3& p = corners[i];
    const Vector3& q = corners[(i + 1) % corners.size()];
    sum.x += (p.y - q.y) * (p.z + q.z);
    sum.y += (p.z - q.z) * (p.x + q.x);
    sum.z += (p.x - q.x) * (p.y + q.y);
  }
  return sum;
}

// The usual Normalize, unless the squared length leaves float's range (Length would be 0 or
// infinite and the result not a number or zero): then the vector is first scaled by a power of
// two, which is exact and keeps its direction. Non-finite input gives (0, 0, 0).
Vector3 UnitVector(Vector3 v) {
  if (!IsFinite(v)) return Vector3();
  const float length = v.Length();
  if (length == 0.0f || std::isinf(length)) {
    const double largest = std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)});
    int exponent = 0;
    std::frexp(largest, &exponent);
    v.Set(std::ldexp(v.x, -exponent), std::ldexp(v.y, -exponent), std::ldexp(v.z, -exponent));
  }
  v.Normalize();
  return v;
}

}  // namespace

void Polygon::AddVertex(const Vector3& corner) {
  if (vertexCount < static_cast<int32_t>(inlineVertices_.size())) {
    inlineVertices_[static_cast<size_t>(vertexCount)] = corner;
  } else {
    // From the fifth corner on, all corners move to the heap, so Vertices() stays one span.
    if (moreVertices_.empty()) moreVertices_.assign(inlineVertices_.begin(), inlineVertices_.end());
    moreVertices_.push_back(corner);
  }
  ++vertexCount;
}

std::span<const Vector3> Polygon::Vertices() const {
  if (vertexCount <= static_cast<int32_t>(inlineVertices_.size())) {
    return std::span<const Vector3>(inlineVertices_.data(), static_cast<size_t>(vertexCount));
  }
  return std::span<const Vector3>(moreVertices_);
}

void Polygon::ComputeNormal() {
  if (vertexCount < 3) return;
  normal = PolygonNormal(Vertices());
}

Vector3 PolygonNormal(std::span<const Vector3> corners) {
  const Vector3& a = corners[0];
  Vector3 n = corners[1].Subtract(a).Cross(corners[2].Subtract(a));
  if (IsZero(n)) {
    // The first three corners coincide or lie on one line (a wall whose top corner sits at the
    // floor level, the floor of a grid one sample wide). Their cross product would normalise to
    // non-numbers; the whole outline still has a direction unless it encloses no area.
    n = OutlineNormal(corners);
    if (IsZero(n)) return Vector3();
  }
  return UnitVector(n);
}
