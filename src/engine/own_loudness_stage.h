// The loudness stage run in the program itself, for the one output it writes as well as the codec
// helper does: a 16-bit stereo 44,100 Hz WAV of the processed sound, with nothing of the input's
// to carry into it. The processing goes into memory instead of down a pipe, the stage measures and
// limits it there (on two threads where the run has them), and the WAV is written with the
// helper's header, rounding and dither: the same bytes and lines, without a second process, a pipe
// or a second copy of the sound.
#pragma once

#include <cstdint>

#include "codec/codec_protocol.h"
#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"
#include "engine/run_blocks.h"
#include "engine/run_observer.h"

namespace zelmar {

struct OwnStageRun {
  // The input's 16-bit stereo samples, read into memory as floats and padded as the converted path
  // pads them: `padded_bytes` of floats with the sound at `sound` (byte offsets in that layout).
  int input_fd = -1;
  SampleRange input_samples;
  int64_t padded_bytes = 0;
  SampleRange sound;
  bool measure_input = false;  // the input's loudness into `input_lufs`
  const BlockSettings* settings = nullptr;
  RunOptions options;
  LoudnessTarget loudness;  // changes the level
  const char* output_name = "";
  int output_fd = -1;  // seekable, empty
};

// Reads, processes and writes the output through the stage. Returns EXIT_OK with `result` filled
// as the codec helper's answer would be, or the exit code after the failure's line. The loudness
// line goes to `voice` as the helper's would.
int process_with_own_stage(const OwnStageRun& run, RunVoice& voice, EncodeResult& result,
                           double& input_lufs);

// The largest sound a WAV's 32-bit sizes can hold, in bytes.
constexpr int64_t kLargestWavSoundBytes = 0xFFFFFFFFLL - 36;

}  // namespace zelmar
