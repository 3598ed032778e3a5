// Files run side by side: a list of items started in order, `jobs` at a time, each in a child
// process (file_job.h), until all have ended or a stop signal came.
#pragma once

#include <cstddef>
#include <functional>

#include "batch/file_job.h"
#include "batch/stop_signals.h"

namespace zelmar::batch {

struct PoolWork {
  size_t count = 0;  // items 0 .. count - 1
  int jobs = 1;      // children at a time
  // Starts item `index` in `job`. False when it did not start (it failed already, or needed no
  // run): it then counts as ended, and whatever it became is the caller's to note.
  std::function<bool(size_t index, FileJob& job)> start;
  // An item's child ended.
  std::function<void(size_t index, JobResult result)> ended;
  // Called as things change and at least every second, with the children running.
  std::function<void(size_t running)> tick;
};

// Runs the work. Returns 0 once every item has ended, or the stop signal that came first: the
// children running then have been asked to stop and have ended (their results are not handed on).
int run_pool(const PoolWork& work, const StopSignals& signals);

}  // namespace zelmar::batch
