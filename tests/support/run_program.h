#pragma once
// Runs a program the way a shell user would, without a shell in between, for whole-program tests.

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
  std::string standard_output;  // every byte the program wrote to standard output
  int exit_status = -1;         // as a shell reports it: 0..255, or 128 + signal number
  int killed_by_signal = 0;     // the signal that ended the program, or 0 when it exited
  bool timed_out = false;       // the program was still running at the deadline and was killed
  std::string start_error;      // empty when the program ran; otherwise why it could not be started
};

// What the program is allowed while it runs.
struct ProgramLimits {
  // Seconds after which a program that has not finished is killed (SIGKILL) and reported as
  // timed out: a guard against hangs, not a measurement. 0 waits for ever.
  double timeout_seconds = 0;
  // Largest file size in bytes the program may write (RLIMIT_FSIZE). A write that would pass it
  // stores what fits and then fails with EFBIG instead of raising SIGXFSZ. Negative: no limit.
  int64_t file_size_limit = -1;
  // Bytes of heap and other private writable memory the program may hold (RLIMIT_DATA): its
  // allocations beyond fail as when memory runs out, whatever the machine has. Negative: no limit.
  int64_t data_limit = -1;
};

// Where the program's standard input comes from and how much of its standard output is read.
struct ProgramStreams {
  // Bytes written to standard input through a pipe, which is then closed; a program that stops
  // reading early simply gets no more. Without them standard input is `input_file`, else /dev/null.
  std::optional<std::string> input_bytes;
  // A file opened as standard input itself, as a shell's `< file` does; empty for none.
  std::string input_file;
  // Standard output's pipe is closed once this many bytes are read from it, as `| head -c N`
  // does; the run's standard_output then holds just those bytes.
  size_t output_bytes_wanted = SIZE_MAX;
  // When not empty: as soon as standard output shows this text, the program is sent
  // `signal_number`, and its output is then read on to its end. Standard output's pipe is made
  // one page small, so that a program printing progress lines cannot run far past the text
  // before the signal: with enough lines still to come, the signal lands while it works.
  std::string signal_when_shown;
  int signal_number = SIGTERM;
};

// Runs `program` with exactly `arguments` (no word splitting or globbing) in the folder
// `working_folder`, standard input as `streams` says (/dev/null by default), standard error left
// to the caller's. Waits for it to finish (or for the deadline of `limits`) and returns its
// standard output and exit status.
ProgramRun run_program(const std::string& program, const std::vector<std::string>& arguments,
                       const std::string& working_folder, const ProgramLimits& limits = {},
                       const ProgramStreams& streams = {});
