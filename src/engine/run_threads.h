// How many threads one run may use (--threads): the block loop and the survey share their windows
// out among them (ordered_workers.h). One thread is the program as it always ran, on the calling
// thread alone.
#pragma once

#include "settings/thread_count.h"

namespace zelmar {

// The cores this process may run on (sched_getaffinity; 1 when that cannot be asked), at most
// kMostUsefulThreads: the count a run uses unless set_run_threads says otherwise.
int default_run_threads();

// Sets the count for the runs that follow (1 .. kMostThreads).
void set_run_threads(int count);

// The count in force: set_run_threads's, else default_run_threads().
int run_threads();

}  // namespace zelmar
