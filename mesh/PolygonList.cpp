#include "mesh/PolygonList.h"

#include <iterator>
#include <utility>

Polygon& PolygonList::PushFront(Polygon polygon) {
  stored_.push_back(std::move(polygon));
  return stored_.back();
}

void PolygonList::PushChain(PolygonChain chain) {
  // Pushing A, B, C one by one to the front leaves C at the head. With the head stored last, that
  // is the chain appended as it stands; an empty list simply takes the chain's storage.
  if (stored_.empty()) {
    stored_ = std::move(chain);
    return;
  }
  stored_.reserve(stored_.size() + chain.size());
  stored_.insert(stored_.end(), std::make_move_iterator(chain.begin()), std::make_move_iterator(chain.end()));
}
