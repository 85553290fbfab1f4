#pragma once
// A machine of a given thread count for the loops, whatever this one has, for as long as it lives.

#include "base/ParallelLoop.h"

class ScopedMachineThreads {
 public:
  explicit ScopedMachineThreads(unsigned threads) { SetMachineThreadsForTesting(threads); }
  ~ScopedMachineThreads() { SetMachineThreadsForTesting(0); }
  ScopedMachineThreads(const ScopedMachineThreads&) = delete;
  ScopedMachineThreads& operator=(const ScopedMachineThreads&) = delete;
};
