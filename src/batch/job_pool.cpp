/*
 * run_pool turns one loop: it starts items in index order until `jobs` children run, then polls
 * the stop pipe and each child's open pipes for up to a second. It drains whatever is ready and
 * finishes each child whose pipes have both closed, handing its result to `ended`. `watched` and
 * `owners` are rebuilt each turn with slot 0 for the stop pipe, so owners[i] is the job that reads
 * watched[i].
 */
#include "batch/job_pool.h"

#include <poll.h>

#include <cerrno>
#include <memory>
#include <vector>

namespace zelmar::batch {
namespace {

struct Running {
  size_t index;
  std::unique_ptr<FileJob> job;
};

constexpr int kTickMilliseconds = 1000;

// Every child is asked to stop before any is waited for, so they end side by side; their results
// are dropped.
void stop_all(std::vector<Running>& running) {
  for (const Running& each : running) each.job->stop();
  for (Running& each : running) each.job->finish();
  running.clear();
}

}  // namespace

int run_pool(const PoolWork& work, const StopSignals& signals) {
  std::vector<Running> running;
  size_t next = 0;
  std::vector<pollfd> watched;
  std::vector<FileJob*> owners;  // the job of each watched descriptor after the first
  for (;;) {
    if (signals.received() != 0) {
      stop_all(running);
      return signals.received();
    }
    while (running.size() < static_cast<size_t>(work.jobs) && next < work.count) {
      const size_t index = next++;
      auto job = std::make_unique<FileJob>();
      if (work.start(index, *job)) running.push_back({index, std::move(job)});
    }
    work.tick(running.size());
    if (running.empty()) return 0;

    watched.assign(1, pollfd{signals.fd(), POLLIN, 0});
    owners.assign(1, nullptr);
    for (const Running& each : running) {
      for (const int fd : {each.job->console_fd(), each.job->figures_fd()}) {
        if (fd < 0) continue;
        watched.push_back(pollfd{fd, POLLIN, 0});
        owners.push_back(each.job.get());
      }
    }
    const int ready = poll(watched.data(), watched.size(), kTickMilliseconds);
    // EINTR is expected when a stop signal interrupts poll; the next turn then sees received() and
    // stops.
    if (ready < 0 && errno != EINTR) {
      stop_all(running);
      return 0;
    }
    // Slot 0, the stop pipe, is never read here; the signal is taken from received() instead.
    for (size_t i = 1; ready > 0 && i < watched.size(); ++i) {
      if (watched[i].revents != 0) owners[i]->read_from(watched[i].fd);
    }
    for (size_t i = 0; i < running.size();) {
      if (!running[i].job->ended()) {
        ++i;
        continue;
      }
      const size_t index = running[i].index;
      JobResult result = running[i].job->finish();
      running.erase(running.begin() + static_cast<std::ptrdiff_t>(i));
      work.ended(index, std::move(result));
    }
  }
}

}  // namespace zelmar::batch
