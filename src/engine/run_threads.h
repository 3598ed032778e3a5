// How many threads one run may use (--threads): the block loop and the survey share their windows
// out among them (ordered_workers.h). One thread is the program as it always ran, on the calling
// thread alone.
#pragma once

#include "settings/thread_count.h"

namespace zelmar {

// More threads than this gain little: the block loop's frame loop runs one window after another,
// and with the shaping of the windows shared out it is the slower part from here on (from 3
// threads with compression, 4 or more with the preset's equalizer, which the survey's and the
// shaping's transforms dominate).
constexpr int kMostUsefulThreads = 4;

// The cores this process may run on (sched_getaffinity; 1 when that cannot be asked), at most
// kMostUsefulThreads: the count a run uses unless set_run_threads says otherwise.
int default_run_threads();

// Sets the count for the runs that follow (1 .. kMostThreads).
void set_run_threads(int count);

// The count in force: set_run_threads's, else default_run_threads().
int run_threads();

}  // namespace zelmar
