// The run on two files: runs one input file through the block processor into one output file.
#pragma once

#include <cstdint>

#include "common/status_codes.h"
#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"
#include "engine/format_run.h"
#include "engine/run_blocks.h"
#include "engine/run_observer.h"
#include "engine/run_record.h"
#include "engine/survey_pass.h"
#include "codec/output_format.h"

namespace zelmar {

// The output's name when the command line gives none.
constexpr const char* kDefaultOutputPath = "output.wav";

// The two names of a run: its input's, and its output's (null: kDefaultOutputPath).
struct RunFiles {
  const char* input_path = "";
  const char* output_path = nullptr;
};

// Opens the input and the output (kDefaultOutputPath, announced, when none is named), refusing an
// output that is the input itself, plans the run (format_run.h) and runs it: the exact path,
// run_blocks (run_blocks.h) between the two files with its progress text, or the converted one.
// An input named "-" is standard input, spooled to a temporary file when it is not a regular file;
// an output named "-" is made in a temporary file and copied to `request.standard_output_fd` when
// complete (a reader that went away ends the run quietly with EXIT_WRITE_FAILED). Everything the
// run has to say goes to `voice`. Returns one of the exit codes of common/status_codes.h. When
// `record` is not null it receives the paths as given and what run_blocks records (with standard
// streams, the sound kept open for reading as on the converted path). With an active loudness
// target the run goes the converted way and ends with the loudness stage.
int run_on_files(const RunFiles& files, const BlockSettings& settings, const OutputRequest& request,
               RunRecord* record, RunVoice& voice);

}  // namespace zelmar
