// The loudness stage after the processing (in the codec helper, or in the program for a WAV it
// writes itself): the sound is measured (integrated loudness with the K-weighted meter,
// k_weighted_meter.h; true peak oversampled 8x), then brought to the user's loudness target by one
// gain, and held under the true-peak ceiling by a limiter where the gain alone would pass it; or by
// an album's one gain, given. Without a target it only measures what is written. Works on the
// sound exactly as it is written (the output's rate, channels and length).
//
// A stage that changes the level reads the processed sound once, into memory, or takes it over
// from memory, and measures it. A gain alone is then applied as the sound is written. Where the
// peaks need the limiter, it limits at a gain aimed a little over the target, measuring what it
// gives as it goes, and one linear trim brings that down onto the target (a lower gain cannot lift
// a peak over the ceiling); only when the limiter took off more than the aim allowed for does it
// limit once more, higher.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <vector>

#include "dsp/loudness/loudness_outcome.h"
#include "dsp/loudness/loudness_target.h"
#include "dsp/run_memory.h"

namespace zelmar {

// Takes one piece of interleaved float frames; false stops the pass (a failure already reported).
using FrameSink = std::function<bool(const float* frames, size_t count)>;
// Runs one whole pass over the sound to be written, handing every piece to the sink in order, the
// same frames on every pass. False when the pass failed (reported by the pass).
using SoundPass = std::function<bool(const FrameSink& sink)>;

class LoudnessStage {
 public:
  // `target` must be active(); the sound has `channels` (1 or 2) at `rate` Hz and, where known,
  // about `expected_frames` frames (memory for them is taken at once). Unless `pass_repeats`, the
  // sound can be read only once (a pipe), and the stage keeps what it needs to limit again. With
  // `threads` over 1, the passes over the sound in memory measure on a second thread (the figures
  // are the same).
  LoudnessStage(const LoudnessTarget& target, int channels, int rate, int64_t expected_frames = 0,
                bool pass_repeats = true, int threads = 1);

  // When the target changes the level: reads the processed sound through `pass` into memory,
  // measures it, chooses the gain (the target's loudness less the sound's, or the given gain) and,
  // where the peaks would pass the ceiling, limits it. Prints a warning on `messages` when the
  // sound is too short or too quiet to reach a loudness. Without such a target it runs no pass:
  // the figures are measured while writing, so that a sound read once (a pipe) serves. False when
  // the pass failed or the meter could not be made.
  bool prepare(const SoundPass& pass, const char* name, std::FILE* messages);

  // prepare() for a sound that is in memory already (interleaved frames), which the stage takes
  // over; the target must change the level. Then the finished sound is written_sound() times
  // written_gain(), sample by sample, or write() hands it on.
  // `again`, when given, makes the same sound once more, and the sound is then limited in place
  // (and made again should it have to be limited again) rather than into memory of its own.
  bool prepare_held(SoundVector<float>&& sound, const char* name, std::FILE* messages,
                    const SoundPass* again = nullptr);
  const SoundVector<float>& written_sound() const;
  // The same, for a writer that changes it as it goes (write() then no longer serves).
  SoundVector<float>& written_sound() { return limited_apart_ ? limited_ : sound_; }
  float written_gain() const { return limit_ ? trim_ : static_cast<float>(gain_); }

  // Hands the finished sound to `write`, in order: the one held since prepare() when the level
  // changes, otherwise the sound of `pass`, measured as it goes. Returns false when the pass or a
  // write failed.
  bool write(const SoundPass& pass, const FrameSink& write);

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
  // One pass through the gain, measuring what comes out (the limiting is limit_held's).
  bool run(const SoundPass& pass, const FrameSink* write, int measures, float gain,
           Result& result) const;
  bool read_sound(const SoundPass& pass);
  bool settle(const SoundPass* pass, const char* name, std::FILE* messages);
  void measure_held(Result& before) const;
  void limit_held(SoundVector<float>& into, Result& limited) const;
  bool limit_to_target(const SoundPass* pass, Result& limited);
  int written_measures() const;
  void take_input_figures(const Result& before);
  void take_output_figures(const Result& written);
  void correct_gain(double measured_lufs);

  LoudnessTarget target_;
  int channels_;
  int rate_;
  int64_t expected_frames_;
  bool pass_repeats_;
  int threads_;
  double gain_ = 1.0;        // linear, the gain before the limiter
  float ceiling_ = 0.0f;     // linear, the limiter's own (a little under the user's)
  bool limit_ = false;
  // The last look at the limited sound (gain, loudness), for the next correction's slope.
  bool has_previous_look_ = false;
  double previous_gain_db_ = 0.0;
  double previous_lufs_ = 0.0;
  // The processed sound, read once when the level changes. Once limited, the limiter's output
  // (before the trim) is in its place where the pass can read it again, or else in `limited_`.
  SoundVector<float> sound_;
  SoundVector<float> limited_;
  bool limited_apart_ = false;
  float trim_ = 1.0f;  // the last gain, applied as the sound is written: never above 1 on limited sound
  LoudnessOutcome outcome_;
  std::vector<double> blocks_;
};

}  // namespace zelmar
