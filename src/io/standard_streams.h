// "-" as the input or the output: standard input made into a file the run can read twice, and
// whether standard output can take the sound.
#pragma once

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

// True when standard output can take the sound: open, and not a terminal.
bool standard_output_takes_sound();

}  // namespace zelmar
