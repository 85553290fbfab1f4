#pragma once
// The one way work is spread over threads: a loop over independent items, and the threads it
// starts (also what the ordered chunk writer starts its formatting threads with).

#include <cstddef>
#include <functional>
#include <vector>

// The threads the machine runs at once, at least 1: no loop runs on more.
unsigned MachineThreads();

// The threads a loop over count items runs on when `threads` are asked for (0: the machine's):
// at most the machine's and count, at least 1.
unsigned LoopThreads(size_t count, unsigned threads);

// Runs work(i) once for every i in [0, count), in no set order, on LoopThreads(count, threads)
// threads, this one among them, and returns when all are done. A thread that cannot be started
// leaves its share to the others.
//
// progress, when given, is called on this thread only: after each item this thread did, and while
// it waits for the others, after items they did; the last call comes after the last item.
//
// What work or progress throws (the first thing thrown) stops the items not yet begun and is
// thrown again here once every other thread has stopped.
void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t index)>& work,
                 const std::function<void()>& progress = nullptr);

// Tests only: MachineThreads() answers `threads` from now on, as a machine of that many would
// (0: the machine's own again).
void SetMachineThreadsForTesting(unsigned threads);

// Threads started with the loops' one stack size. Each runs run() of an object that outlives it
// and throws nothing; every thread started is joined by Join() or when the group ends.
class WorkerThreads {
 public:
  // Room for `most` threads.
  explicit WorkerThreads(unsigned most);
  ~WorkerThreads();
  WorkerThreads(const WorkerThreads&) = delete;
  WorkerThreads& operator=(const WorkerThreads&) = delete;

  // Starts one more thread running run(); false when the system gives none or `most` are started.
  template <class Run>
  bool Start(Run& run) {
    return Start(
        [](void* argument) -> void* {
          (*static_cast<Run*>(argument))();
          return nullptr;
        },
        &run);
  }
  // Waits until every thread started has ended.
  void Join();

 private:
  struct Thread;
  bool Start(void* (*entry)(void*), void* argument);

  std::vector<Thread> threads_;
  size_t most_ = 0;
  size_t joined_ = 0;
};
