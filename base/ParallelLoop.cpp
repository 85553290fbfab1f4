#include "base/ParallelLoop.h"

#include <pthread.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The one stack size of every thread the loops start. Their work is short and shallow (no
// recursion: the adaptive surface's tiles keep their pending edges in vectors). Measured, all of it
// runs in 16 KiB optimised and in 64 KiB under AddressSanitizer. A small stack keeps each thread's
// share of the address space small under a memory limit.
constexpr size_t kWorkerStackBytes = 512 * 1024;

std::atomic<unsigned> machineThreadsForTesting{0};

// What the items of one loop share.
struct Loop {
  Loop(size_t count, const std::function<void(size_t)>& work, bool reporting)
      : count(count), work(work), reporting(reporting) {}

  // Records what was thrown first; the items not yet begun are left undone.
  void Fail() {
    next = count;
    const std::lock_guard lock(mutex);
    if (!thrown) thrown = std::current_exception();
  }

  // A helper thread's part: items until none is left.
  void operator()() {
    try {
      for (size_t i; (i = next.fetch_add(1)) < count;) {
        work(i);
        if (reporting) {
          const std::lock_guard lock(mutex);
          itemDone = true;
          changed.notify_one();
        }
      }
    } catch (...) {
      Fail();
    }
    const std::lock_guard lock(mutex);
    --helpers;
    changed.notify_one();
  }

  const size_t count;
  const std::function<void(size_t)>& work;
  const bool reporting;  // helpers wake the caller after each item, for its progress
  std::atomic<size_t> next{0};

  std::mutex mutex;
  std::condition_variable changed;  // an item done, or a helper ended
  unsigned helpers = 0;             // helper threads still running
  bool itemDone = false;            // an item done since the caller last reported
  std::exception_ptr thrown;
};

}  // namespace

unsigned MachineThreads() {
  const unsigned forTesting = machineThreadsForTesting.load(std::memory_order_relaxed);
  if (forTesting != 0) return forTesting;
  // Asked once: the answer costs a read of the system's processor list.
  static const unsigned machine = std::max(std::thread::hardware_concurrency(), 1u);
  return machine;
}

void SetMachineThreadsForTesting(unsigned threads) {
  machineThreadsForTesting.store(threads, std::memory_order_relaxed);
}

unsigned LoopThreads(size_t count, unsigned threads) {
  const unsigned machine = MachineThreads();
  return static_cast<unsigned>(
      std::max<size_t>(1, std::min<size_t>({threads == 0 ? machine : threads, machine, count})));
}

void ParallelFor(size_t count, unsigned threads, const std::function<void(size_t index)>& work,
                 const std::function<void()>& progress) {
  threads = LoopThreads(count, threads);
  Loop loop{count, work, progress != nullptr};
  WorkerThreads helpers(threads - 1);
  {
    const std::lock_guard lock(loop.mutex);
    while (loop.helpers < threads - 1 && helpers.Start(loop)) ++loop.helpers;
  }
  try {
    for (size_t i; (i = loop.next.fetch_add(1)) < count;) {
      work(i);
      if (progress) progress();
    }
    if (progress) {
      std::unique_lock lock(loop.mutex);
      for (;;) {
        loop.changed.wait(lock, [&] { return loop.helpers == 0 || loop.itemDone; });
        if (!loop.itemDone) break;
        loop.itemDone = false;
        lock.unlock();
        progress();
        lock.lock();
      }
    }
  } catch (...) {
    loop.Fail();
  }
  helpers.Join();
  if (loop.thrown) std::rethrow_exception(loop.thrown);
}

struct WorkerThreads::Thread {
  pthread_t id;
};

WorkerThreads::WorkerThreads(unsigned most) : most_(most) {
  threads_.reserve(most);
}

WorkerThreads::~WorkerThreads() {
  Join();
}

bool WorkerThreads::Start(void* (*entry)(void*), void* argument) {
  if (threads_.size() == most_) return false;
  pthread_attr_t attributes;
  if (pthread_attr_init(&attributes) != 0) return false;
  pthread_attr_setstacksize(&attributes, kWorkerStackBytes);
  Thread thread;
  const bool started = pthread_create(&thread.id, &attributes, entry, argument) == 0;
  pthread_attr_destroy(&attributes);
  if (started) threads_.push_back(thread);  // within the room reserved: no allocation
  return started;
}

void WorkerThreads::Join() {
  for (; joined_ < threads_.size(); ++joined_) pthread_join(threads_[joined_].id, nullptr);
}
