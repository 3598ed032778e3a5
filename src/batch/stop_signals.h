// SIGINT, SIGTERM, SIGHUP and SIGQUIT noted rather than obeyed while a batch runs, so that it can
// stop its running files (each removes what it was writing) before it ends by the same signal. A
// signal ignored when the batch starts (nohup) stays ignored.
#pragma once

#include <signal.h>

namespace zelmar::batch {

class StopSignals {
 public:
  // Installs the handlers (one batch at a time).
  StopSignals();
  ~StopSignals();
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  // Readable once a signal has come: for poll().
  int fd() const { return pipe_[0]; }
  // The first signal that came, or 0.
  int received() const;

  // Holds the signals back while a child is made (see restore_in_child); returns the mask to
  // put back with release().
  sigset_t hold() const;
  void release(const sigset_t& previous) const;

  // In a child made while the signals were held: the default actions again (or ignored, where
  // they were), and the mask put back, so that a signal ends the child's run as it ends the
  // program's.
  void restore_in_child(const sigset_t& previous) const;

  // Ends the process by `signal_number`, as it would have ended without the handlers.
  [[noreturn]] void die_by(int signal_number) const;

 private:
  int pipe_[2] = {-1, -1};
  struct sigaction previous_[4];
};

}  // namespace zelmar::batch
