#pragma once
// PolygonList: an ordered list of polygons that owns them; PolygonChain: polygons as a builder made them.

#include <cstddef>
#include <vector>

#include "mesh/Polygon.h"

// Polygons in the order they were made; the first element is the chain's head.
using PolygonChain = std::vector<Polygon>;

// A list whose head is the polygon pushed last. Stored back to front in one vector, so pushing at
// the head is cheap and a list of millions of polygons is one allocation.
class PolygonList {
 public:
  // Puts the polygon in front of the current head; returns it.
  Polygon& PushFront(Polygon polygon);
  // Pushes each polygon of the chain, first to last, to the front: the chain A, B, C leaves C, B, A.
  void PushChain(PolygonChain chain);

  bool Empty() const { return stored_.empty(); }
  size_t Size() const { return stored_.size(); }
  // The polygon at position i in list order (0 is the head).
  const Polygon& At(size_t i) const { return stored_[stored_.size() - 1 - i]; }
  // Calls visit(polygon) for every polygon in list order, head first.
  template <typename Visit>
  void ForEach(Visit&& visit) const {
    for (auto it = stored_.rbegin(); it != stored_.rend(); ++it) visit(*it);
  }

 private:
  std::vector<Polygon> stored_;  // the head is the last element
};
