// The stream driver: runs one input file through the block processor into one output file.
#pragma once

#include <cstdint>

#include "common/status_codes.h"
#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"
#include "engine/run_blocks.h"
#include "engine/run_record.h"
#include "engine/survey_pass.h"
#include "codec/output_format.h"

namespace zelmar {

// The output's name when the command line gives none.
constexpr const char* kDefaultOutputPath = "output.wav";

// What the command line asks of the run besides the two names.
struct OutputRequest {
  // The format to write whatever the output's name says (--output-format); by default the
  // name's extension decides, and "-" is written as a .wav output would be.
  const OutputFormat* format = nullptr;
  // Where an output named "-" goes: standard output's own descriptor, kept apart from the console
  // text (io/standard_streams.h).
  int standard_output_fd = -1;
  // The loudness stage after the processing (--loudness, --true-peak), when active().
  LoudnessTarget loudness;
  // A 16-bit stereo 44,100 Hz input processed as the converted path processes a sound, every
  // frame of it, rather than by the exact path (--every-frame).
  bool every_frame = false;
  // A line naming the input's tags that the output's format cannot hold (--verbose).
  bool name_dropped_tags = false;
  // The written sound's loudness tags (--replaygain): the loudness stage measures it.
  bool replaygain = false;
  // How many threads share the survey and the block loop (engine/run_threads.h).
  int threads = 1;
};

// Opens `input_path` and `output_path` (kDefaultOutputPath, announced on the console, when null),
// refusing an output that is the input itself, and runs run_open_stream on them. An input named
// "-" is standard input, spooled to a temporary file when it is not a regular file; an output
// named "-" is made in a temporary file and copied to `request.standard_output_fd` when complete
// (a reader that went away ends the run quietly with EXIT_WRITE_FAILED). Returns one of the exit
// codes of common/status_codes.h. When `record` is not null it receives the paths as given and what
// run_open_stream records (with standard streams, the sound kept open for reading as on the
// converted path). With an active loudness target the run goes the converted way (format_run.h)
// and ends with the loudness stage.
int run_stream(const char* input_path, const char* output_path, const BlockSettings& settings,
               RunRecord* record = nullptr, const OutputRequest& request = {});

// Streams the open input (`input_fd`, positioned at its start, `input_length` bytes long) through
// the block processor into the open, empty output (`output_fd`) with the console text and a
// lowered priority: run_blocks (run_blocks.h) between two files, with its `options`. Needs no file
// names, so it also serves files that have none. Returns one of the exit codes of
// common/status_codes.h: EXIT_OK, EXIT_INPUT_FAILED, EXIT_WRITE_FAILED or EXIT_OUT_OF_MEMORY.
int run_open_stream(int input_fd, int64_t input_length, int output_fd,
                    const BlockSettings& settings, RunOptions options);

}  // namespace zelmar
