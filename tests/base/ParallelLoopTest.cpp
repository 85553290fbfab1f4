#include "base/ParallelLoop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "tests/support/ScopedMachineThreads.h"

namespace {

// The threads that ran items, as a set of ids.
class ThreadsSeen {
 public:
  void Add() {
    const std::lock_guard lock(mutex_);
    ids_.insert(std::this_thread::get_id());
  }
  size_t Count() {
    const std::lock_guard lock(mutex_);
    return ids_.size();
  }
  bool Has(std::thread::id id) {
    const std::lock_guard lock(mutex_);
    return ids_.count(id) != 0;
  }

 private:
  std::mutex mutex_;
  std::set<std::thread::id> ids_;
};

// Holds each of `threads` items until all of them are running at once, so that they can only get
// through on as many threads. The wait is bounded only so that a fault fails instead of hanging.
class Rendezvous {
 public:
  explicit Rendezvous(size_t threads) : threads_(threads) {}
  bool Meet() {
    std::unique_lock lock(mutex_);
    ++arrived_;
    met_.notify_all();
    return met_.wait_for(lock, std::chrono::seconds(30), [&] { return arrived_ >= threads_; });
  }

 private:
  const size_t threads_;
  std::mutex mutex_;
  std::condition_variable met_;
  size_t arrived_ = 0;
};

TEST(ParallelLoop, RunsEveryIndexOnce) {
  for (unsigned threads : {1u, 4u, 0u, 1000u}) {
    for (size_t count : {size_t{0}, size_t{1}, size_t{3}, size_t{777}}) {
      std::vector<std::atomic<int>> visits(count);
      ParallelFor(count, threads, [&](size_t i) { ++visits[i]; });
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(visits[i].load(), 1) << "index " << i << ", " << threads << " threads, " << count;
      }
    }
  }
}

TEST(ParallelLoop, CapsTheThreadsAtTheMachineAndTheCount) {
  const ScopedMachineThreads machine(6);
  EXPECT_EQ(MachineThreads(), 6u);
  struct Case {
    size_t count;
    unsigned asked, expected;
  };
  for (const Case& c : {Case{100, 0, 6}, Case{100, 4, 4}, Case{100, 50, 6}, Case{2, 0, 2}, Case{2, 5, 2},
                        Case{1, 6, 1}, Case{0, 6, 1}}) {
    EXPECT_EQ(LoopThreads(c.count, c.asked), c.expected) << c.count << " items, " << c.asked << " asked";
  }
  // As many threads as the cap allows run at once, the calling one among them; never more.
  for (const Case& c : {Case{6, 0, 6}, Case{3, 50, 3}, Case{4, 4, 4}}) {
    ThreadsSeen seen;
    Rendezvous rendezvous(c.expected);
    std::atomic<int> met = 0;
    ParallelFor(c.count, c.asked, [&](size_t) {
      seen.Add();
      met += rendezvous.Meet();
    });
    EXPECT_EQ(met.load(), static_cast<int>(c.count)) << c.count << " items, " << c.asked << " asked";
    EXPECT_EQ(seen.Count(), c.expected);
    EXPECT_TRUE(seen.Has(std::this_thread::get_id()));
  }
  ThreadsSeen seen;
  ParallelFor(5000, 3, [&](size_t) { seen.Add(); });
  EXPECT_LE(seen.Count(), 3u);
}

TEST(ParallelLoop, OnOneCoreEverythingRunsOnTheCallingThread) {
  const ScopedMachineThreads machine(1);
  ThreadsSeen seen, reported;
  size_t progressCalls = 0;
  ParallelFor(
      100, 8, [&](size_t) { seen.Add(); },
      [&] {
        reported.Add();
        ++progressCalls;
      });
  EXPECT_EQ(seen.Count(), 1u);
  EXPECT_TRUE(seen.Has(std::this_thread::get_id()));
  EXPECT_EQ(progressCalls, 100u);  // after every item
}

// Whatever an item throws reaches the caller, and only once no item is running any more.
TEST(ParallelLoop, CarriesAnExceptionToTheCallerOnceAllHaveStopped) {
  const ScopedMachineThreads machine(8);
  for (unsigned threads : {1u, 2u, 8u}) {
    for (size_t failing : {size_t{0}, size_t{500}, size_t{999}}) {
      std::atomic<int> running = 0, ran = 0;
      int runningAtCatch = -1;
      try {
        ParallelFor(1000, threads, [&](size_t i) {
          ++running;
          ++ran;
          std::this_thread::yield();
          --running;
          if (i == failing) throw std::out_of_range("item");
        });
        ADD_FAILURE() << "nothing thrown";
      } catch (const std::out_of_range&) {
        runningAtCatch = running;
      }
      EXPECT_EQ(runningAtCatch, 0) << threads << " threads, failing at " << failing;
      if (threads == 1) {
        EXPECT_EQ(ran.load(), static_cast<int>(failing + 1));  // the rest left undone
      }
    }
  }
}

// Progress on the calling thread alone, the last call after the last item.
TEST(ParallelLoop, ReportsProgressOnTheCallingThreadOnly) {
  const ScopedMachineThreads machine(8);
  for (unsigned threads : {1u, 3u, 8u}) {
    std::atomic<size_t> done = 0;
    size_t calls = 0, doneAtLastCall = 0;
    bool elsewhere = false;
    const std::thread::id caller = std::this_thread::get_id();
    ParallelFor(
        300, threads,
        [&](size_t i) {
          if (i % 10 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
          ++done;
        },
        [&] {
          elsewhere = elsewhere || std::this_thread::get_id() != caller;
          ++calls;
          doneAtLastCall = done;
        });
    EXPECT_FALSE(elsewhere) << threads << " threads";
    EXPECT_GE(calls, 1u);
    EXPECT_EQ(doneAtLastCall, 300u) << threads << " threads";
  }
}

// An exception of the progress hook stops the loop and reaches the caller once the others have
// stopped, as one of the work would.
TEST(ParallelLoop, CarriesAnExceptionOfTheProgressHookToTheCaller) {
  const ScopedMachineThreads machine(8);
  for (unsigned threads : {1u, 4u}) {
    std::atomic<int> running = 0, ran = 0;
    int runningAtCatch = -1, calls = 0;
    try {
      ParallelFor(
          100000, threads,
          [&](size_t) {
            ++running;
            ++ran;
            --running;
          },
          [&] {
            if (++calls == 3) throw std::bad_alloc();
          });
      ADD_FAILURE() << "nothing thrown";
    } catch (const std::bad_alloc&) {
      runningAtCatch = running;
    }
    EXPECT_EQ(runningAtCatch, 0) << threads << " threads";
    EXPECT_EQ(calls, 3) << "no progress after it threw";
    if (threads == 1) {
      EXPECT_EQ(ran.load(), 3);
    }
  }
}

TEST(WorkerThreads, StartsAtMostItsRoomAndJoinsAll) {
  std::atomic<int> runs = 0;
  auto run = [&] { ++runs; };
  {
    WorkerThreads threads(3);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(threads.Start(run));
    EXPECT_FALSE(threads.Start(run));
    threads.Join();
    EXPECT_EQ(runs.load(), 3);
    threads.Join();  // a second time: nothing left to join
  }
  {
    WorkerThreads threads(2);
    EXPECT_TRUE(threads.Start(run));
  }  // joined here
  EXPECT_EQ(runs.load(), 4);
}

}  // namespace
