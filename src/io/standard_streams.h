// "-" as the input or the output: standard input made into a file the run can read twice, and
// standard output kept for the sound while the console text goes to standard error.
#pragma once

#include <optional>

#include "io/posix_file.h"

namespace zelmar {

// The name that stands for standard input as the input, standard output as the output.
constexpr const char* kStandardStreamName = "-";

// True when `path` is exactly "-".
bool names_standard_stream(const char* path);

enum class StandardInput {
  ready,         // `file` is open, at its start
  unusable,      // standard input is closed or a terminal
  read_failed,   // reading it failed (errno set)
  spool_failed,  // the temporary file could not be created or filled (errno set)
};

// Standard input as a file that can be read twice and at any offset, positioned at its start: a
// copy of descriptor 0 when it is a regular file at its start (`< in.wav`), else a file without a
// name in $TMPDIR (or /tmp) holding everything read from it up to its end, copied in chunks so
// that memory stays flat. Prints nothing.
StandardInput open_standard_input(FileHandle& file);

// While it lives, descriptor 1 writes to standard error (so does the C library's stdout, which
// must not have printed anything yet), and the sound's standard output is a copy of the original
// descriptor 1, closed on exec. SIGPIPE is ignored meanwhile, so that a reader that goes away
// shows as a write failing with EPIPE. Restores both when it goes.
class SoundOnStandardOutput {
 public:
  SoundOnStandardOutput() = default;
  SoundOnStandardOutput(const SoundOnStandardOutput&) = delete;
  SoundOnStandardOutput& operator=(const SoundOnStandardOutput&) = delete;
  ~SoundOnStandardOutput();

  // Moves the console text to standard error. False, with nothing changed, when standard output
  // is closed or a terminal (no place for sound).
  bool take();

  // The descriptor the sound goes to; -1 before take().
  int fd() const { return sound_.fd(); }

 private:
  FileHandle sound_;
  std::optional<PipeSignalIgnored> pipe_signal_;
};

}  // namespace zelmar
