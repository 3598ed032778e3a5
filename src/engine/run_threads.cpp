/*
 * Picks a run's thread count: a requested count capped at kMostThreads, otherwise
 * default_run_threads().
 */
#include "engine/run_threads.h"

#include <algorithm>

namespace zelmar {

int default_run_threads() { return std::min(available_cores(), kMostUsefulThreads); }

int run_thread_count(int wanted) {
  return wanted > 0 ? std::min(wanted, kMostThreads) : default_run_threads();
}

}  // namespace zelmar
