// run_in_order: every item finished once and in order whatever the thread count, a finish that
// stops the run, the last item, and the extra threads' blocked signals.

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <vector>

#include "common/ordered_workers.h"

namespace {

using zelmar::run_in_order;

struct Slot {
  int64_t item = -1;
  uint64_t value = 0;
};

// An amount of work that differs from item to item, so that threads overtake one another.
uint64_t busy_value(int64_t item) {
  uint64_t x = static_cast<uint64_t>(item) + 1;
  for (int64_t i = 0; i < (item * 7919) % 5000; ++i) x = x * 6364136223846793005u + 1442695040888963407u;
  return x;
}

struct Outcome {
  std::vector<int64_t> finished;
  bool values_right = true;
};

// Items 0 .. last, finishing stops after item `stop_at` (or never, when negative).
Outcome run_items(int threads, int64_t last, int64_t stop_at) {
  std::vector<Slot> slots(static_cast<size_t>(threads));
  int64_t next = 0;
  Outcome outcome;
  run_in_order(
      slots,
      [&](Slot& slot) {
        slot.item = next++;
        return slot.item < last;
      },
      [&](Slot& slot) { slot.value = busy_value(slot.item); },
      [&](Slot& slot) {
        outcome.finished.push_back(slot.item);
        if (slot.value != busy_value(slot.item)) outcome.values_right = false;
        return slot.item != stop_at;
      });
  return outcome;
}

std::vector<int64_t> up_to(int64_t last) {
  std::vector<int64_t> items;
  for (int64_t i = 0; i <= last; ++i) items.push_back(i);
  return items;
}

TEST(OrderedWorkers, EveryItemIsFinishedOnceInOrder) {
  for (int threads : {1, 2, 3, 4, 8}) {
    for (int round = 0; round < 5; ++round) {
      const Outcome outcome = run_items(threads, 400, -1);
      EXPECT_EQ(outcome.finished, up_to(400)) << threads << " threads";
      EXPECT_TRUE(outcome.values_right) << threads << " threads";
    }
  }
}

TEST(OrderedWorkers, AFinishThatStopsEndsTheRunThere) {
  for (int threads : {1, 2, 4, 8}) {
    for (int64_t stop_at : {0, 1, 57, 399}) {
      const Outcome outcome = run_items(threads, 400, stop_at);
      EXPECT_EQ(outcome.finished, up_to(stop_at)) << threads << " threads, stop at " << stop_at;
    }
  }
}

TEST(OrderedWorkers, ASingleItemIsFinishedOnAnyCount) {
  for (int threads : {1, 2, 4}) {
    EXPECT_EQ(run_items(threads, 0, -1).finished, up_to(0)) << threads << " threads";
  }
}

TEST(OrderedWorkers, ExtraThreadsLeaveSignalsToTheCallingThread) {
  std::vector<int> terminate_blocked(4, -1);
  zelmar::run_on_threads(4, [&](int index) {
    sigset_t mask;
    pthread_sigmask(SIG_SETMASK, nullptr, &mask);
    terminate_blocked[static_cast<size_t>(index)] = sigismember(&mask, SIGTERM);
  });
  EXPECT_EQ(terminate_blocked, (std::vector<int>{0, 1, 1, 1}));
}

}  // namespace
