/*
 * Runs a codec helper as a child process and turns its end into a result. start_codec_helper
 * builds the argument list, opens a pipe for the answer and forks. The child moves its descriptors
 * to the protocol's numbers and execs, while the parent keeps only the pipe's read end.
 * finish_codec_helper must follow a successful start: it drains the pipe to its end, then reaps
 * the child and maps its exit or signal to an exit code or a problem line. stop_codec_helper kills
 * and reaps the child instead, and run_codec_helper does the two halves in turn.
 */
#include "codec/codec_process.h"

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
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
// with its parent. Its standard output, never the caller's sound, is its standard error.
[[noreturn]] void exec_helper(const char* helper, char* const argv[], const int (&from)[6]) {
  // Set first, so the helper is killed when its parent dies rather than running on alone.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  constexpr int kCount = 6;
  int copies[kCount];
  for (int i = 0; i < kCount; ++i) {
    // Copies go to 10 or above with close-on-exec, so moving one descriptor onto a protocol number
    // cannot close a source that a later move still needs. An absent optional one (-1) stays -1,
    // and its target is left as it is.
    copies[i] = from[i] < 0 ? -1 : fcntl(from[i], F_DUPFD_CLOEXEC, 10);
    if (from[i] >= 0 && copies[i] < 0) _exit(kExecFailed);
  }
  const int targets[kCount] = {CODEC_SOURCE_FD, CODEC_OUTPUT_FD, CODEC_REPORT_FD,
                               CODEC_WRITTEN_FD, CODEC_TAGS_FD, STDERR_FILENO};
  for (int i = 0; i < kCount; ++i) {
    // The descriptor dup2 makes has no close-on-exec flag, so only the targets reach the helper
    // and the copies close at exec.
    if (copies[i] >= 0 && dup2(copies[i], targets[i]) < 0) _exit(kExecFailed);
  }
  // Standard output becomes whatever standard error now is, so nothing the helper prints lands in
  // the caller's standard output.
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) _exit(kExecFailed);
  execv(helper, argv);
  // Reached only when execv failed; the parent reads 127 as a helper that could not start.
  _exit(kExecFailed);
}

// The line for a helper that the sandbox stopped (sandbox.h), naming its request's file.
std::string sandbox_stop_line(const std::string& helper, const CodecRequest& request) {
  if (request.order == CodecOrder::decode) {
    return "Decoding '" + request.name +
           "' was stopped by the sandbox: the decoder tried a forbidden operation\n";
  }
  if (request.order == CodecOrder::encode) {
    return "Encoding '" + request.name +
           "' was stopped by the sandbox: the encoder tried a forbidden operation\n";
  }
  return helper + " was stopped by its sandbox\n";
}

std::string could_not_start(const std::string& helper, int error) {
  return "Could not start " + helper + ": " + std::strerror(error) + "\n";
}

// The program's exit code that the helper's exit status stands for.
int exit_code_of(int status) {
  const int code = WEXITSTATUS(status);
  // An exit status is 0..255, and a value above 127 stands for a negative code: 253 gives -3, 255
  // gives -1.
  return code > 127 ? code - 256 : code;
}

}  // namespace

std::string codec_helper_path(const char* name, const std::string& folder) {
  const std::string path = program_beside_self(name);
  // The folder is used only when one is given, the path beside the program is known, and that path
  // is not executable.
  if (folder.empty() || path.empty() || access(path.c_str(), X_OK) == 0) return path;
  return folder + "/" + name;
}

bool start_codec_helper(const std::string& helper, const CodecRequest& request,
                        const HelperFiles& files, int failure_code, RunningHelper& running) {
  running = RunningHelper{};
  running.helper = helper;
  running.request = request;
  running.failure_code = failure_code;
  // argv is built before fork so the child allocates nothing: the helper's name and the request.
  std::string name = helper;
  std::string order = request_text(request);
  // The strings live in this frame and reach the child through fork; data() gives the writable
  // chars that argv needs.
  char* const argv[] = {name.data(), order.data(), nullptr};

  int report_pipe[2];
  // Close-on-exec keeps the read end out of the helper; the write end reaches the helper only
  // through the dup2 in exec_helper.
  if (pipe2(report_pipe, O_CLOEXEC) != 0) {
    running.problem = could_not_start(helper, errno);
    return false;
  }
  const pid_t child = fork();
  if (child == 0) {
    exec_helper(helper.c_str(), argv,
                {files.source, files.output, report_pipe[1], files.written, files.tags,
                 files.messages});
  }
  // errno is saved before close can change it, for the fork failure below.
  const int error = errno;
  // The parent closes its write end so that, once the helper exits, the read in
  // finish_codec_helper sees end of file instead of waiting forever.
  close(report_pipe[1]);
  if (child < 0) {
    running.problem = could_not_start(helper, error);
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
  // A helper that was never started keeps failure_code and no problem line.
  if (running.pid < 0) return result;
  char buffer[512];
  // The report is read to its end before waiting, so a helper writing more than the pipe holds is
  // not left blocked while the parent waits for it. EINTR retries the read, and any other error
  // stops it.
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
      result.problem = "Lost " + running.helper + ": " + std::strerror(errno) + "\n";
      running.pid = -1;
      return result;
    }
  }
  running.pid = -1;
  // A helper that exits with 127 by itself is also taken as one that could not start.
  if (WIFEXITED(status) && WEXITSTATUS(status) == kExecFailed) {
    result.problem = "Could not start " + running.helper + " (it belongs beside zelmar2)\n";
  } else if (WIFEXITED(status)) {
    result.exit_code = exit_code_of(status);
  } else if (WTERMSIG(status) == SIGSYS) {
    result.problem = sandbox_stop_line(running.helper, running.request);
  } else {
    result.problem =
        running.helper + " stopped on signal " + std::to_string(WTERMSIG(status)) + "\n";
  }
  return result;
}

void stop_codec_helper(RunningHelper& running) {
  if (running.pid < 0) return;
  // Killed before its pipe is closed, then reaped so that no zombie is left; the wait retries only
  // on EINTR.
  kill(running.pid, SIGKILL);
  close(running.report_fd);
  running.report_fd = -1;
  while (waitpid(running.pid, nullptr, 0) < 0 && errno == EINTR) {
  }
  running.pid = -1;
}

HelperResult run_codec_helper(const std::string& helper, const CodecRequest& request,
                              const HelperFiles& files, int failure_code) {
  RunningHelper running;
  if (!start_codec_helper(helper, request, files, failure_code, running)) {
    HelperResult result;
    result.exit_code = failure_code;
    result.problem = running.problem;
    return result;
  }
  return finish_codec_helper(running);
}

std::string missing_answer_line(const char* helper_name, const char* file) {
  return std::string(helper_name) + " gave no description of '" + file + "'\n";
}

bool read_helper_answer(const HelperResult& result, const AnswerSource& source,
                        CodecAnswer& answer, std::string& problem) {
  // An empty report means the helper wrote nothing, which gets its own line apart from an
  // unreadable answer.
  if (result.report.empty()) {
    problem = missing_answer_line(source.helper_name, source.file);
    return false;
  }
  std::string why;
  if (read_answer(result.report, source.order, answer, why)) return true;
  problem = std::string(source.helper_name) + " gave an answer on '" + source.file +
            "' that cannot be read: " + why + "\n";
  return false;
}

std::string codec_sandbox_status() {
  const std::string helper = codec_helper_path();
  // Without an executable helper no sandboxed decoding happens, so the status says none is needed.
  if (helper.empty() || access(helper.c_str(), X_OK) != 0) {
    return std::string("none needed (no ") + CODEC_HELPER_NAME +
           " beside this program: only WAV and raw files are read)";
  }
  const std::string problem = kernel_seccomp_problem();
  // Asked of the kernel: an empty seccomp problem text means a filter can be used, and the
  // Landlock ABI is reported beside it.
  return describe_sandbox(problem.empty(), kernel_landlock_abi(), problem);
}

}  // namespace zelmar
