// The loudness stage of the codec helper: after the processing, the sound is measured (integrated
// loudness with libebur128, true peak oversampled 8x), then brought to the user's loudness target
// by one gain, and held under the true-peak ceiling by a limiter where the gain alone would pass
// it; or by an album's one gain, given. Without a target it only measures what is written. Works on
// the sound exactly as it is written (the output's rate, channels and length), one pass over it at a
// time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "dsp/loudness/loudness_target.h"
#include "dsp/loudness/loudness_outcome.h"

namespace zelmar {

// Takes one piece of interleaved float frames; false stops the pass (a failure already reported).
using FrameSink = std::function<bool(const float* frames, size_t count)>;
// Runs one whole pass over the sound to be written, handing every piece to the sink in order, the
// same frames on every pass. False when the pass failed (reported by the pass).
using SoundPass = std::function<bool(const FrameSink& sink)>;

class LoudnessStage {
 public:
  // `target` must be active(); the sound has `channels` (1 or 2) at `rate` Hz.
  LoudnessStage(const LoudnessTarget& target, int channels, int rate);

  // When the target changes the level: measures the processed sound through `pass` and chooses
  // the gain (the target's loudness less the sound's, or the given gain) and whether to limit; may
  // run a second pass to see what the limiter takes off. Prints a warning on `messages` when the
  // sound is too short or too quiet to reach a loudness. Without such a target it runs no pass:
  // the figures are measured while writing, so that a sound read once (a pipe) serves. False when
  // a pass failed.
  bool prepare(const SoundPass& pass, const char* name, std::FILE* messages);

  // Runs the pass once more through the gain (and the limiter) into `write`, measuring what is
  // written. Returns false when the pass or a write failed. Afterwards settled() tells whether the
  // written sound is on target; if not, the gain has been corrected and the caller writes again.
  bool write(const SoundPass& pass, const FrameSink& write);
  bool settled() const { return settled_; }

  const LoudnessOutcome& outcome() const { return outcome_; }
  // The energies of the written sound's gating blocks (gated_loudness.h), when the target's
  // measure asks for them.
  const std::vector<double>& blocks() const { return blocks_; }

 private:
  struct Result {
    double lufs;
    double true_peak;  // linear
    float deepest_gain;
    int64_t limited_frames;
    int64_t frames;
    std::vector<double> blocks;
  };
  // What a pass measures of the sound after the stage.
  enum Measures { kLoudness = 1, kTruePeak = 2, kBlocks = 4 };
  bool run(const SoundPass& pass, const FrameSink* write, int measures, Result& result) const;
  void take_input_figures(const Result& before);
  void correct_gain(double measured_lufs);

  LoudnessTarget target_;
  int channels_;
  int rate_;
  double gain_ = 1.0;        // linear
  float ceiling_ = 0.0f;     // linear, the limiter's own (a little under the user's)
  bool limit_ = false;
  bool settled_ = false;
  // The last look at the limited sound (gain, loudness), for the next correction's slope.
  bool has_previous_look_ = false;
  double previous_gain_db_ = 0.0;
  double previous_lufs_ = 0.0;
  int writes_ = 0;
  LoudnessOutcome outcome_;
  std::vector<double> blocks_;
};

}  // namespace zelmar
