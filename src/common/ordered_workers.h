// A sequence of items through three steps on several threads, with every step that must see the
// items in order seeing them in order: what lets the block loop and the survey use more than one
// core and still give the bytes and the console text of a run on one.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

namespace zelmar {

// Runs body(0) on the calling thread and body(1) .. body(count - 1) on threads of their own, and
// returns when all have ended. The extra threads start with every signal blocked, so that a
// signal (SIGTERM...) is handled by the calling thread as in a run without them. A thread that
// cannot be started is left out: body(0) always runs.
void run_on_threads(int count, const std::function<void(int)>& body);

// Runs the items of a sequence through three steps, one thread per slot (the calling thread with
// slots[0]); each thread takes an item into its own slot, works on it, finishes it, and takes the
// next one that no thread has taken yet:
//   take(slot)    one thread at a time, in the sequence's order: puts the next item into the slot;
//                 returns false when that item is the last one;
//   work(slot)    on as many slots at once as there are threads;
//   finish(slot)  one thread at a time, in the sequence's order; returns false to stop the run.
// Every item taken is finished, in order, until a finish stops the run; items after that are
// never finished. At most slots.size() items are between take and finish at any time. Returns
// when every thread has ended. The steps must not throw.
template <class Slot, class Take, class Work, class Finish>
void run_in_order(std::vector<Slot>& slots, Take take, Work work, Finish finish) {
  std::mutex take_mutex;
  int64_t next_taken = 0;
  bool all_taken = false;
  std::mutex turn_mutex;
  std::condition_variable turn_changed;
  int64_t next_finished = 0;
  std::atomic<bool> stopped{false};

  run_on_threads(static_cast<int>(slots.size()), [&](int index) {
    Slot& slot = slots[static_cast<size_t>(index)];
    for (;;) {
      int64_t item = 0;
      {
        const std::lock_guard<std::mutex> lock(take_mutex);
        if (all_taken || stopped.load()) return;
        item = next_taken++;
        if (!take(slot)) all_taken = true;
      }
      work(slot);
      {
        std::unique_lock<std::mutex> lock(turn_mutex);
        turn_changed.wait(lock, [&] { return next_finished == item || stopped.load(); });
        if (stopped.load()) return;
      }
      // Only this thread runs between the turn's start and its end below.
      const bool go_on = finish(slot);
      {
        const std::lock_guard<std::mutex> lock(turn_mutex);
        ++next_finished;
        if (!go_on) stopped.store(true);
      }
      turn_changed.notify_all();
    }
  });
}

}  // namespace zelmar
