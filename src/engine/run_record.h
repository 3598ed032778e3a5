// What a run leaves behind for a processing report, or for a batch's summary, besides the output
// file. The run on files fills it only when given one; without it the run is exactly the same.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/block/dynamics.h"
#include "dsp/samples.h"
#include "dsp/loudness/loudness_target.h"
#include "codec/container_sniff.h"
#include "dsp/loudness/loudness_outcome.h"
#include "io/posix_file.h"

namespace zelmar {

struct RunRecord {
  // False when only the figures are wanted (a batch's summary): the converted path then need not
  // keep the processed sound to be read again, and keeps none of it here.
  bool keep_sound = true;
  // True when the input file's own loudness is wanted (a batch's summary): measured as the run
  // reads the input, at its own rate and channels, into `input_file_lufs` (NaN for silence, under
  // 400 ms of sound, or a run without a loudness stage).
  bool measure_input = false;
  double input_file_lufs = NAN;
  std::string input_path;       // the names as the user gave them
  std::string output_path;      // "output.wav" when none was given
  bool completed = false;       // the processing finished its output
  int64_t frames = 0;           // the sound's stereo 44,100 Hz frames, as processed
  // The sound the exact processing read and wrote, and where its samples lie in both (the
  // processed sound keeps the input's layout). On the exact path these are the input and output
  // files, read by their names. On the converted path (`converted`: the output was encoded) they
  // are files without names, kept open here for reading: the canonical WAV the input was decoded
  // to (`decoded`), or else the input itself, and the processed sound before encoding.
  SampleRange samples;
  SampleType sample_type = SampleType::int16;  // of both: floats on the float path
  bool converted = false;
  bool decoded = false;
  FileHandle processed_input;
  FileHandle processed_output;
  std::vector<float> eq_curve;  // the survey's curve (BLOCK_FRAMES entries); empty when off
  // The deepest envelope gains of every processed window, in order: the first window covers
  // half blocks -1 (silence) and 0, window k half blocks k - 1 and k.
  std::vector<WindowDeepestGains> deepest_gains;
  // What the loudness stage was asked and did, when the run had one.
  bool loudness_applied = false;
  LoudnessTarget loudness_target;
  LoudnessOutcome loudness;
  // The energies of the gating blocks of the sound the stage wrote, or only measured, when its
  // target's measure asked for them (gated_loudness.h).
  std::vector<double> loudness_blocks;
  // With a loudness stage, the sound as the stage wrote it (EncodeRequest::written_fd in
  // codec/audio_convert.h), a file without a name kept open here: 32-bit float frames of
  // `written_channels` channels at `written_rate` Hz from its first byte on.
  FileHandle written_output;
  int written_rate = 0;
  int written_channels = 0;
};

}  // namespace zelmar
