// How many threads one run may use (--threads): the block loop and the survey share their windows
// out among them (ordered_workers.h). One thread is the program as it always ran, on the calling
// thread alone. The count travels with each run (RunOptions::threads), so that runs side by side
// in one process each keep their own.
#pragma once

#include "settings/thread_count.h"

namespace zelmar {

// The cores this process may run on (sched_getaffinity; 1 when that cannot be asked), at most
// kMostUsefulThreads: the count a run uses unless it is given one.
int default_run_threads();

// The count a run uses when `wanted` are asked for: `wanted` within 1 .. kMostThreads, or
// default_run_threads() for 0 or less.
int run_thread_count(int wanted);

}  // namespace zelmar
