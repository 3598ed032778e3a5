// One file of a batch as plain data: where it comes from and goes, and what became of it, for the
// scheduler, the album, the progress line and the summary alike.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/loudness/loudness_outcome.h"

namespace zelmar::batch {

enum class FileStatus {
  waiting,  // not run yet (or only measured, for an album)
  done,     // its output was written
  skipped,  // its output existed already and --overwrite was not given
  failed,   // `exit_code` and `reason` say why
};

struct BatchFile {
  std::string input;   // as given, or a folder's path joined with the file's path below it
  std::string output;  // under the output folder
  int64_t input_bytes = 0;
  FileStatus status = FileStatus::waiting;
  int exit_code = 0;   // the program's exit code (common/status_codes.h) of a failed file
  std::string reason;  // a failure's one line
  // What the loudness stage measured of the output (or, for a skipped album track, of the
  // processed sound), when it ran.
  bool has_figures = false;
  LoudnessOutcome figures;
  double input_file_lufs = NAN;  // the input file's own loudness, read with the figures
  // An album's: the gating blocks of the processed sound (the first pass) and of what was written.
  std::vector<double> measured_blocks;
  std::vector<double> written_blocks;
};

}  // namespace zelmar::batch
