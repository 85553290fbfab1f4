#pragma once
// An allocation failure for the tests: while a FailingAllocations lives, every operator new of
// `fromBytes` or more throws std::bad_alloc, as when memory runs out; smaller ones go on working.

#include <cstddef>

class FailingAllocations {
 public:
  explicit FailingAllocations(size_t fromBytes);
  ~FailingAllocations();
  FailingAllocations(const FailingAllocations&) = delete;
  FailingAllocations& operator=(const FailingAllocations&) = delete;

  // How many allocations were refused so far.
  static size_t Refused();
};
