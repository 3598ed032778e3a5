// Float audio of any rate and 1 or 2 channels through the program's float path, in memory: the
// codec helper's decoding (resampled to float stereo 44,100 Hz), the float processing of the sound
// padded with silence, and its encoding back (rate, channels, loudness stage), nothing rounded to
// 16 bits on the way.
#pragma once

#include <cstddef>

#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"

namespace zelmar::lib {

// Processes `frames` interleaved frames of `channels` channels at `rate` Hz from `input` into
// `output` (the same shape; may be `input`), the processing on `threads` threads. Returns EXIT_OK, EXIT_OUT_OF_MEMORY, or
// EXIT_WRITE_FAILED / EXIT_INPUT_FAILED when the intermediate sound could not be made or read.
int process_float_audio(const BlockSettings& settings, const LoudnessTarget& loudness, int threads,
                        const float* input, size_t frames, int channels, int rate, float* output);

}  // namespace zelmar::lib
