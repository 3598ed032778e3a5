#include "batch/file_job.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "common/status_codes.h"
#include "console/console_observer.h"
#include "io/posix_file.h"
#include "settings/summary.h"

namespace zelmar::batch {
namespace {

// Without --verbose only the end of a run's console text is kept: its last line is the reason of
// a failure, and the progress lines of a long run are no use.
constexpr size_t kKeptConsoleBytes = 8192;

// Runs in the child: the console text into `console_fd`, the run, the figures into `figures_fd`,
// and the run's exit code.
[[noreturn]] void run_child(const lib::FileRun& run, const std::string& preamble,
                            const char* input, const char* output, int console_fd,
                            int figures_fd) {
  int code = EXIT_INTERNAL_ERROR;
  const int no_input = open("/dev/null", O_RDONLY | O_CLOEXEC);
  if (dup2(console_fd, STDOUT_FILENO) >= 0 && dup2(console_fd, STDERR_FILENO) >= 0 &&
      no_input >= 0 && dup2(no_input, STDIN_FILENO) >= 0) {
    // Lines reach the pipe as they are printed, as on a terminal, so that the codec helper's
    // lines (written straight to it) keep their place among the run's and a failure's reason
    // is its last line.
    setvbuf(stdout, nullptr, _IOLBF, 0);
    try {
      ConsoleObserver console;
      console.print(preamble);
      console.print(settings_summary_text(run.settings, run.extras));
      std::fflush(stdout);
      RunVoice voice(&console);
      RunRecord record;
      record.keep_sound = false;
      record.measure_input = run.loudness.active();  // the summary shows it beside the figures
      lib::FileRun job = run;
      job.lower_priority = true;  // as the program runs a file
      code = lib::run_file(job, {input, output}, voice, &record);
      if (record.loudness_applied) {
        char input_lufs[40];
        std::snprintf(input_lufs, sizeof input_lufs, "%.17g", record.input_file_lufs);
        const std::string figures = loudness_outcome_fields(record.loudness) + "\n" +
                                    block_energies_text(record.loudness_blocks) + "\n" +
                                    input_lufs + "\n";
        write_fully(figures_fd, figures.data(), figures.size());
      }
    } catch (const std::exception& error) {
      std::printf("Internal error: %s\n", error.what());
    }
    std::fflush(stdout);
    std::fflush(stderr);
  }
  _exit(code & 0xff);
}

void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

}  // namespace

FileJob::~FileJob() {
  close_fd(console_);
  close_fd(figures_);
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    while (waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
    }
  }
}

bool FileJob::start(const lib::FileRun& run, const std::string& preamble,
                    const std::string& input, const std::string& output, bool whole_console,
                    const StopSignals& signals, std::string& failure) {
  whole_console_ = whole_console;
  int console[2];
  int figures[2];
  if (pipe2(console, O_CLOEXEC) != 0) {
    failure = std::string("Could not start the run: ") + std::strerror(errno);
    return false;
  }
  if (pipe2(figures, O_CLOEXEC) != 0) {
    failure = std::string("Could not start the run: ") + std::strerror(errno);
    close(console[0]);
    close(console[1]);
    return false;
  }
  std::fflush(stdout);
  std::fflush(stderr);
  const sigset_t previous = signals.hold();
  const pid_t child = fork();
  if (child == 0) {
    signals.restore_in_child(previous);
    close(console[0]);
    close(figures[0]);
    run_child(run, preamble, input.c_str(), output.c_str(), console[1], figures[1]);
  }
  const int error = errno;
  signals.release(previous);
  close(console[1]);
  close(figures[1]);
  if (child < 0) {
    close(console[0]);
    close(figures[0]);
    failure = std::string("Could not start the run: ") + std::strerror(error);
    return false;
  }
  pid_ = child;
  console_ = console[0];
  figures_ = figures[0];
  return true;
}

void FileJob::read_from(int fd) {
  const bool console = fd == console_;
  std::string& text = console ? console_text_ : figures_text_;
  char buffer[16384];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got < 0 && errno == EINTR) return;
  if (got <= 0) {
    close_fd(console ? console_ : figures_);
    return;
  }
  text.append(buffer, static_cast<size_t>(got));
  if (console && !whole_console_ && text.size() > 2 * kKeptConsoleBytes) {
    text.erase(0, text.size() - kKeptConsoleBytes);
  }
}

JobResult FileJob::finish() {
  // Whatever the pipes still hold (a stopped child's).
  while (console_ >= 0) read_from(console_);
  while (figures_ >= 0) read_from(figures_);
  JobResult result;
  int status = 0;
  pid_t waited;
  while ((waited = waitpid(pid_, &status, 0)) < 0 && errno == EINTR) {
  }
  pid_ = -1;
  if (waited < 0 || !WIFEXITED(status)) {
    result.exit_code = EXIT_INTERNAL_ERROR;
    result.message = "the processing ended abnormally";
  } else {
    result.exit_code = static_cast<signed char>(WEXITSTATUS(status));
    if (result.exit_code != EXIT_OK) result.message = lib::last_console_line(console_text_);
  }
  const size_t line_end = figures_text_.find('\n');
  if (line_end != std::string::npos) {
    result.has_figures = parse_loudness_outcome(figures_text_.substr(0, line_end), result.figures);
    const size_t blocks_end = figures_text_.find('\n', line_end + 1);
    if (!parse_block_energies(figures_text_.substr(line_end + 1, blocks_end - line_end - 1),
                              result.blocks)) {
      result.blocks.clear();
    }
    if (blocks_end != std::string::npos) {
      result.input_file_lufs = std::strtod(figures_text_.c_str() + blocks_end + 1, nullptr);
    }
  }
  result.console = std::move(console_text_);
  return result;
}

void FileJob::stop() const {
  if (pid_ > 0) kill(pid_, SIGTERM);
}

}  // namespace zelmar::batch
