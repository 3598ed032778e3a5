/*
 * The handler only records the first stop signal and writes a byte to a non-blocking pipe, so that
 * poll wakes on a signal. The globals link the single StopSignals object to the handler. The
 * constructor sets them and installs the handler; the destructor puts back the handlers it
 * replaced and closes the pipe.
 */
#include "batch/stop_signals.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace zelmar::batch {
namespace {

constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// The handler's view of the one StopSignals alive.
volatile sig_atomic_t g_received = 0;
int g_notify_fd = -1;

extern "C" void note_stop(int signal_number) {
  if (g_received == 0) g_received = signal_number;
  const int saved = errno;
  const char byte = 1;
  // The write end is non-blocking, so a full pipe drops the byte instead of blocking the handler.
  // errno is saved and restored because the handler can interrupt code that reads it.
  if (g_notify_fd >= 0) (void)!write(g_notify_fd, &byte, 1);
  errno = saved;
}

sigset_t stop_set() {
  sigset_t set;
  sigemptyset(&set);
  for (const int signal_number : kStopSignals) sigaddset(&set, signal_number);
  return set;
}

}  // namespace

StopSignals::StopSignals() {
  if (pipe2(pipe_, O_CLOEXEC | O_NONBLOCK) != 0) pipe_[0] = pipe_[1] = -1;
  g_received = 0;
  g_notify_fd = pipe_[1];
  struct sigaction action {};
  action.sa_handler = note_stop;
  sigemptyset(&action.sa_mask);
  for (int i = 0; i < 4; ++i) {
    sigaction(kStopSignals[i], &action, &previous_[i]);
    // A signal that was ignored before is put back to ignored at once, so it stays ignored under
    // nohup.
    if (previous_[i].sa_handler == SIG_IGN) sigaction(kStopSignals[i], &previous_[i], nullptr);
  }
}

StopSignals::~StopSignals() {
  for (int i = 0; i < 4; ++i) sigaction(kStopSignals[i], &previous_[i], nullptr);
  g_notify_fd = -1;
  for (const int fd : pipe_) {
    if (fd >= 0) close(fd);
  }
}

int StopSignals::received() const { return g_received; }

sigset_t StopSignals::hold() const {
  const sigset_t set = stop_set();
  sigset_t previous;
  sigprocmask(SIG_BLOCK, &set, &previous);
  return previous;
}

void StopSignals::release(const sigset_t& previous) const {
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

void StopSignals::die_by(int signal_number) const {
  std::signal(signal_number, SIG_DFL);
  const sigset_t set = stop_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
  // The default action is put back and the signal unblocked so that raise ends the process by it;
  // _exit runs only if raise returns.
  raise(signal_number);
  _exit(128 + signal_number);
}

void StopSignals::restore_in_child(const sigset_t& previous) const {
  for (int i = 0; i < 4; ++i) {
    std::signal(kStopSignals[i], previous_[i].sa_handler == SIG_IGN ? SIG_IGN : SIG_DFL);
  }
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

}  // namespace zelmar::batch
