#include "run_program.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// Runs in the child between fork and exec: only async-signal-safe calls from here on. Standard
// input is `input_fd` when it is open, else the file `input_file` (/dev/null when empty).
[[noreturn]] void exec_child(const char* program, char* const argv[], const char* folder,
                             int input_fd, const char* input_file, int output_fd,
                             const rlimit* file_size_limit, const rlimit* data_limit) {
  if (input_fd < 0) input_fd = open(*input_file != '\0' ? input_file : "/dev/null", O_RDONLY);
  if (input_fd < 0 || dup2(input_fd, STDIN_FILENO) < 0 || dup2(output_fd, STDOUT_FILENO) < 0 ||
      chdir(folder) != 0) {
    _exit(127);
  }
  // The test process ignores SIGPIPE while it feeds standard input; the program starts with it
  // as a shell would give it.
  signal(SIGPIPE, SIG_DFL);
  if (file_size_limit != nullptr) {
    // An ignored SIGXFSZ stays ignored across exec, so an oversized write fails with EFBIG.
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    if (sigaction(SIGXFSZ, &ignore, nullptr) != 0 ||
        setrlimit(RLIMIT_FSIZE, file_size_limit) != 0) {
      _exit(127);
    }
  }
  if (data_limit != nullptr && setrlimit(RLIMIT_DATA, data_limit) != 0) _exit(127);
  execv(program, argv);
  _exit(127);
}

// Ignores SIGPIPE while it lives, so that feeding a program that stopped reading fails with EPIPE
// instead of ending the tests.
class PipeSignalIgnored {
 public:
  PipeSignalIgnored() {
    struct sigaction ignore {};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGPIPE, &ignore, &previous_);
  }
  ~PipeSignalIgnored() { sigaction(SIGPIPE, &previous_, nullptr); }
  PipeSignalIgnored(const PipeSignalIgnored&) = delete;
  PipeSignalIgnored& operator=(const PipeSignalIgnored&) = delete;

 private:
  struct sigaction previous_ {};
};

void close_if_open(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

// Milliseconds left until `deadline` for poll, at least 0; -1 (wait for ever) without a deadline.
int milliseconds_left(bool has_deadline, Clock::time_point deadline) {
  if (!has_deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  return left.count() > 0 ? static_cast<int>(left.count()) : 0;
}

}  // namespace

ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& working_folder, const ProgramLimits& limits,
                       const ProgramStreams& streams) {
  ProgramRun run;
  if (access(program.c_str(), X_OK) != 0) {
    run.start_error = "cannot execute " + program + ": " + std::strerror(errno);
    return run;
  }
  // argv and the limit are built before fork so the child allocates nothing.
  std::vector<std::string> owned = {program};
  owned.insert(owned.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& word : owned) argv.push_back(word.data());
  argv.push_back(nullptr);
  rlimit file_size{};
  const bool limit_file_size = limits.file_size_limit >= 0;
  if (limit_file_size) {
    file_size.rlim_cur = static_cast<rlim_t>(limits.file_size_limit);
    file_size.rlim_max = static_cast<rlim_t>(limits.file_size_limit);
  }
  rlimit data{};
  const bool limit_data = limits.data_limit >= 0;
  if (limit_data) {
    data.rlim_cur = static_cast<rlim_t>(limits.data_limit);
    data.rlim_max = static_cast<rlim_t>(limits.data_limit);
  }

  const PipeSignalIgnored pipe_signal_ignored;
  int pipe_fds[2];
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) {
    run.start_error = std::string("pipe: ") + std::strerror(errno);
    return run;
  }
  if (!streams.signal_when_shown.empty()) fcntl(pipe_fds[0], F_SETPIPE_SZ, 4096);
  int input_fds[2] = {-1, -1};
  if (streams.input_bytes && pipe2(input_fds, O_CLOEXEC) != 0) {
    run.start_error = std::string("pipe: ") + std::strerror(errno);
    close(pipe_fds[0]);
    close(pipe_fds[1]);
    return run;
  }
  pid_t child = fork();
  if (child < 0) {
    run.start_error = std::string("fork: ") + std::strerror(errno);
    for (int fd : {pipe_fds[0], pipe_fds[1], input_fds[0], input_fds[1]}) close_if_open(fd);
    return run;
  }
  if (child == 0) {
    exec_child(program.c_str(), argv.data(), working_folder.c_str(), input_fds[0],
               streams.input_file.c_str(), pipe_fds[1], limit_file_size ? &file_size : nullptr,
               limit_data ? &data : nullptr);
  }

  close(pipe_fds[1]);
  close_if_open(input_fds[0]);
  int output_fd = pipe_fds[0];
  int input_fd = input_fds[1];
  if (input_fd >= 0) fcntl(input_fd, F_SETFL, O_NONBLOCK);
  size_t input_done = 0;
  const bool has_deadline = limits.timeout_seconds > 0;
  const Clock::time_point deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(
                         std::chrono::duration<double>(limits.timeout_seconds));
  char buffer[65536];
  bool signalled = false;
  while (output_fd >= 0 || input_fd >= 0) {
    if (input_fd >= 0 && input_done == streams.input_bytes->size()) {
      close_if_open(input_fd);
      continue;
    }
    pollfd ready[2] = {{output_fd, POLLIN, 0}, {input_fd, POLLOUT, 0}};
    const int polled =
        poll(ready, 2, run.timed_out ? -1 : milliseconds_left(has_deadline, deadline));
    if (polled < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (polled == 0) {
      // Still running at the deadline: kill it, then read on until its end closes the pipe.
      run.timed_out = true;
      kill(child, SIGKILL);
      close_if_open(input_fd);
      continue;
    }
    if (input_fd >= 0 && ready[1].revents != 0) {
      const std::string& bytes = *streams.input_bytes;
      const ssize_t put = write(input_fd, bytes.data() + input_done,
                                std::min(bytes.size() - input_done, sizeof buffer));
      if (put > 0) {
        input_done += static_cast<size_t>(put);
      } else if (put < 0 && errno != EINTR && errno != EAGAIN) {
        close_if_open(input_fd);  // the program stopped reading (EPIPE)
      }
    }
    if (output_fd < 0 || ready[0].revents == 0) continue;
    const size_t wanted = streams.output_bytes_wanted - run.standard_output.size();
    ssize_t got = read(output_fd, buffer, std::min(sizeof buffer, wanted));
    if (got > 0) {
      run.standard_output.append(buffer, static_cast<size_t>(got));
      if (!signalled && !streams.signal_when_shown.empty() &&
          run.standard_output.find(streams.signal_when_shown) != std::string::npos) {
        kill(child, streams.signal_number);
        signalled = true;
      }
      if (run.standard_output.size() == streams.output_bytes_wanted) close_if_open(output_fd);
    } else if (got == 0 || errno != EINTR) {
      close_if_open(output_fd);
    }
  }
  close_if_open(output_fd);
  close_if_open(input_fd);

  // A program may close its output and go on running: the deadline holds for the wait as well.
  int status = 0;
  for (;;) {
    const bool watch = has_deadline && !run.timed_out;
    const pid_t ended = waitpid(child, &status, watch ? WNOHANG : 0);
    if (ended == child) break;
    if (ended < 0) {
      if (errno == EINTR) continue;
      run.start_error = std::string("waitpid: ") + std::strerror(errno);
      return run;
    }
    if (milliseconds_left(has_deadline, deadline) == 0) {
      run.timed_out = true;
      kill(child, SIGKILL);
    } else {
      usleep(1000);
    }
  }
  if (WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    run.exit_status = 128 + WTERMSIG(status);
    run.killed_by_signal = WTERMSIG(status);
  }
  return run;
}
