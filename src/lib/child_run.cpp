/*
 * Runs one file conversion in a forked child. The child's standard output and error go into a
 * pipe, which the parent drains until it closes, passing each piece to the watch. The parent then
 * reaps the child and turns its exit status into a code and a message. The pipe is drained before
 * waitpid because a child blocked on a full pipe would never exit.
 */
#include "lib/child_run.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <exception>

#include "common/status_codes.h"
#include "lib/report_run.h"
#include "io/posix_file.h"

namespace zelmar::lib {
namespace {

// Runs in the child: console text into `console_fd`, the run, and its exit code.
[[noreturn]] void run_child(const FileRun& run, const char* input_path, const char* output_path,
                            const char* program_folder, int console_fd) {
  int code = EXIT_INTERNAL_ERROR;
  // Both streams share the pipe's write end. If either dup2 fails, the child exits with the
  // internal-error code without running.
  if (dup2(console_fd, STDOUT_FILENO) >= 0 && dup2(console_fd, STDERR_FILENO) >= 0) {
    close(console_fd);
    const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
    // Standard input comes from /dev/null, so the run reads nothing from the caller's input.
    if (no_input >= 0) dup2(no_input, STDIN_FILENO);
    // A folder the caller names in the environment comes first.
    if (*program_folder != '\0') setenv(kProgramFolderVariable, program_folder, 0);
    try {
      if (run.report_path == nullptr) {
        code = run_file(run, input_path, output_path);
      } else {
        code = run_with_report(run.report_path, {input_path, output_path},
                               [&](FileRunRecord& record) {
                                 record.settings = run.settings;
                                 record.extras = run.extras;
                                 record.threads = run.threads;
                                 return run_file(run, input_path, output_path, &record.run);
                               });
      }
    } catch (const std::exception& error) {
      std::printf("Internal error: %s\n", error.what());
    }
    // These are flushed here because _exit skips stdio's buffers.
    std::fflush(stdout);
    std::fflush(stderr);
  }
  _exit(code & 0xff);
}

}  // namespace

int run_file_in_child(const FileRun& run, const char* input_path, const char* output_path,
                      const std::string& program_folder, std::string& message,
                      const FileRunWatch& watch) {
  int console[2];
  if (pipe2(console, O_CLOEXEC) != 0) return EXIT_OUT_OF_MEMORY;
  const pid_t child = fork();
  if (child < 0) {
    close(console[0]);
    close(console[1]);
    return EXIT_OUT_OF_MEMORY;
  }
  if (child == 0) {
    close(console[0]);
    run_child(run, input_path, output_path, program_folder.c_str(), console[1]);
  }
  // The parent's close is needed for end of file, which comes only when no write end is left open;
  // without it this loop would never end.
  close(console[1]);
  if (watch.started) watch.started(child);
  std::string text;
  char buffer[4096];
  for (;;) {
    const ssize_t got = read(console[0], buffer, sizeof buffer);
    if (got > 0) {
      text.append(buffer, static_cast<size_t>(got));
      if (watch.console) watch.console(std::string_view(buffer, static_cast<size_t>(got)));
    } else if (got == 0 || errno != EINTR) {
      break;
    }
  }
  close(console[0]);
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(child, &status, 0)) < 0 && errno == EINTR) {
  }
  if (waited != child || !WIFEXITED(status)) {
    message = "the processing ended abnormally";
    return EXIT_INTERNAL_ERROR;
  }
  // Only 8 bits of the exit status pass between the processes. Reading them as a signed char
  // brings a negative code back: -1 leaves the child as 255 and is read here as -1.
  const int code = static_cast<signed char>(WEXITSTATUS(status));
  message = code == EXIT_OK ? "" : last_console_line(text);
  return code;
}

}  // namespace zelmar::lib
