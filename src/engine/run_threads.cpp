#include "engine/run_threads.h"

#include <algorithm>
#include <atomic>

namespace zelmar {
namespace {

// 0 until set_run_threads.
std::atomic<int> chosen_threads{0};

}  // namespace

int default_run_threads() { return std::min(available_cores(), kMostUsefulThreads); }

void set_run_threads(int count) {
  chosen_threads.store(std::clamp(count, 1, kMostThreads), std::memory_order_relaxed);
}

int run_threads() {
  const int chosen = chosen_threads.load(std::memory_order_relaxed);
  return chosen > 0 ? chosen : default_run_threads();
}

}  // namespace zelmar
