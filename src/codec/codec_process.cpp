#include "codec/codec_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "io/posix_file.h"
#include "codec/codec_protocol.h"
#include "codec/sandbox_support.h"

namespace zelmar {
namespace {

// Exit status of a child whose exec failed.
constexpr int kExecFailed = 127;

// Runs in the child between fork and exec: only async-signal-safe calls from here on. Moves the
// descriptors to the protocol's numbers (through copies above them, so that none is overwritten
// before it is moved; the optional ones only when open) and starts the helper; the helper dies
// with its parent.
[[noreturn]] void exec_helper(const char* helper, char* const argv[], const int (&from)[5]) {
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  constexpr int kCount = 5;
  int copies[kCount];
  for (int i = 0; i < kCount; ++i) {
    copies[i] = from[i] < 0 ? -1 : fcntl(from[i], F_DUPFD_CLOEXEC, 10);
    if (from[i] >= 0 && copies[i] < 0) _exit(kExecFailed);
  }
  const int targets[kCount] = {CODEC_SOURCE_FD, CODEC_OUTPUT_FD, CODEC_REPORT_FD,
                               CODEC_WRITTEN_FD, CODEC_TAGS_FD};
  for (int i = 0; i < kCount; ++i) {
    if (copies[i] >= 0 && dup2(copies[i], targets[i]) < 0) _exit(kExecFailed);
  }
  execv(helper, argv);
  _exit(kExecFailed);
}

// One line for a helper that the sandbox stopped (sandbox.h), naming its request's file.
void report_sandbox_stop(const std::string& helper, const CodecRequest& request) {
  const char* name = request.name.c_str();
  if (request.order == CodecOrder::decode) {
    std::fprintf(stderr,
                 "Decoding '%s' was stopped by the sandbox: the decoder tried a forbidden "
                 "operation\n",
                 name);
  } else if (request.order == CodecOrder::encode) {
    std::fprintf(stderr,
                 "Encoding '%s' was stopped by the sandbox: the encoder tried a forbidden "
                 "operation\n",
                 name);
  } else {
    std::fprintf(stderr, "%s was stopped by its sandbox\n", helper.c_str());
  }
}

// The program's exit code that the helper's exit status stands for.
int exit_code_of(int status) {
  const int code = WEXITSTATUS(status);
  return code > 127 ? code - 256 : code;
}

}  // namespace

std::string codec_helper_path(const char* name) { return program_beside_self(name); }

bool start_codec_helper(const std::string& helper, const CodecRequest& request, int source_fd,
                        int output_fd, int failure_code, RunningHelper& running, int written_fd,
                        int tags_fd) {
  running = RunningHelper{};
  running.helper = helper;
  running.request = request;
  running.failure_code = failure_code;
  // argv is built before fork so the child allocates nothing: the helper's name and the request.
  std::string name = helper;
  std::string order = request_text(request);
  char* const argv[] = {name.data(), order.data(), nullptr};

  int report_pipe[2];
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "Could not start %s: %s\n", helper.c_str(), std::strerror(errno));
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t child = fork();
  if (child == 0) {
    exec_helper(helper.c_str(), argv, {source_fd, output_fd, report_pipe[1], written_fd, tags_fd});
  }
  close(report_pipe[1]);
  if (child < 0) {
    std::fprintf(stderr, "Could not start %s: %s\n", helper.c_str(), std::strerror(errno));
    close(report_pipe[0]);
    return false;
  }
  running.pid = child;
  running.report_fd = report_pipe[0];
  return true;
}

HelperResult finish_codec_helper(RunningHelper& running) {
  HelperResult result;
  result.exit_code = running.failure_code;
  if (running.pid < 0) return result;
  char buffer[512];
  for (;;) {
    const ssize_t got = read(running.report_fd, buffer, sizeof buffer);
    if (got > 0) {
      result.report.append(buffer, static_cast<size_t>(got));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(running.report_fd);
  running.report_fd = -1;
  int status = 0;
  while (waitpid(running.pid, &status, 0) < 0) {
    if (errno != EINTR) {
      std::fprintf(stderr, "Lost %s: %s\n", running.helper.c_str(), std::strerror(errno));
      running.pid = -1;
      return result;
    }
  }
  running.pid = -1;
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) {
    std::fprintf(stderr, "Could not start %s (it belongs beside zelmar2)\n",
                 running.helper.c_str());
  } else if (WIFEXITED(status)) {
    result.exit_code = exit_code_of(status);
  } else if (WTERMSIG(status) == SIGSYS) {
    report_sandbox_stop(running.helper, running.request);
  } else {
    std::fprintf(stderr, "%s stopped on signal %d\n", running.helper.c_str(), WTERMSIG(status));
  }
  return result;
}

void stop_codec_helper(RunningHelper& running) {
  if (running.pid < 0) return;
  kill(running.pid, SIGKILL);
  close(running.report_fd);
  running.report_fd = -1;
  while (waitpid(running.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  running.pid = -1;
}

HelperResult run_codec_helper(const std::string& helper, const CodecRequest& request,
                              int source_fd, int output_fd, int failure_code, int written_fd,
                              int tags_fd) {
  RunningHelper running;
  if (!start_codec_helper(helper, request, source_fd, output_fd, failure_code, running,
                          written_fd, tags_fd)) {
    HelperResult result;
    result.exit_code = failure_code;
    return result;
  }
  return finish_codec_helper(running);
}

void report_missing_answer(const char* helper_name, const char* file) {
  std::fprintf(stderr, "%s gave no description of '%s'\n", helper_name, file);
}

bool read_helper_answer(const HelperResult& result, CodecOrder order, const char* helper_name,
                        const char* file, CodecAnswer& answer) {
  if (result.report.empty()) {
    report_missing_answer(helper_name, file);
    return false;
  }
  std::string problem;
  if (read_answer(result.report, order, answer, problem)) return true;
  std::fprintf(stderr, "%s gave an answer on '%s' that cannot be read: %s\n", helper_name, file,
               problem.c_str());
  return false;
}

std::string codec_sandbox_status() {
  const std::string helper = codec_helper_path();
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) {
    return std::string("none needed (no ") + CODEC_HELPER_NAME +
           " beside this program: only WAV and raw files are read)";
  }
  const std::string problem = kernel_seccomp_problem();
  return describe_sandbox(problem.empty(), kernel_landlock_abi(), problem);
}

}  // namespace zelmar
