// One run of the block processor from its input to its output, the same for the program's files
// and the library's memory: the survey when the equalizer is on, the block loop, the finishing
// steps.
#pragma once

#include "dsp/settings.h"
#include "engine/run_ends.h"
#include "engine/run_record.h"
#include "engine/survey_pass.h"

namespace zelmar {

// What a run may be given besides its ends and settings.
struct RunOptions {
  // Receives the survey's curve, each window's deepest envelope gains and whether the output
  // was finished (run_record.h); the output is the same either way.
  RunRecord* record = nullptr;
  // The equalizer surveys only this part of the input, and the first window starts from silence
  // instead of the survey's last reads (for inputs padded with silence around the sound, whose
  // curve must be the sound's own).
  const SurveyRange* survey_range = nullptr;
  // A curve surveyed beforehand (BLOCK_FRAMES values): used instead of a survey, the first window
  // starting from silence.
  const float* eq_curve = nullptr;
  // How many threads share the survey and the block loop (engine/run_threads.h).
  int threads = 1;
  // Lowers the calling thread's priority a little for the block loop, as the program does.
  bool lower_priority = false;
};

// Streams the input through the block processor into the output: the survey pass when the
// equalizer is on, half-overlapping windows joined by a linear cross-fade, the output completed
// to the input's length (and, between files, the input's first and last 512 bytes copied over
// it). Returns EXIT_OK, EXIT_INPUT_FAILED, EXIT_WRITE_FAILED or EXIT_OUT_OF_MEMORY, each failure
// reported on the console when the ends have one.
int run_blocks(RunEnds& ends, const BlockSettings& settings, const RunOptions& options = {});

}  // namespace zelmar
