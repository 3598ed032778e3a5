// The real-time float stream: planar float audio of any rate in pieces of any size, processed as
// the float path processes a whole sound (float_path.h) and given back after a constant latency;
// at rates other than 44,100 Hz through a streaming rate converter on each side. The equalizer
// is flat until a curve is learned from what passes (a survey of the windows as they go by) or
// set. Everything is allocated when the stream is made: no call after that allocates, locks,
// prints or touches a file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "dsp/run_memory.h"
#include "dsp/settings.h"
#include "dsp/state.h"
#include "lib/rate_stream.h"

namespace zelmar::lib {

// The float path's processing rate.
constexpr int kCanonicalRate = 44100;

// Frames of delay at 44,100 Hz: a frame waits at most two half blocks less one, as in the 16-bit
// stream (stream.h).
constexpr size_t kFloatStreamCanonicalLatency = BLOCK_FRAMES - 1;

class FloatStream {
 public:
  // `rate` 1000..768000 Hz, `channels` 1 or 2, `max_frames` at least 1 (checked by the caller).
  // Throws std::bad_alloc.
  FloatStream(const BlockSettings& settings, int rate, int channels, size_t max_frames);

  size_t latency() const { return latency_; }
  size_t max_frames() const { return max_frames_; }
  int channels() const { return channels_; }

  // Takes `frames` (at most max_frames) planar frames, writes as many to `output` (whose
  // channels may be the input's own).
  void process(const float* const* input, float* const* output, size_t frames);

  // Settings and curve changes take effect at the next window.
  void set_settings(const BlockSettings& settings);
  void set_curve(const float* curve);
  bool has_curve() const { return has_curve_; }
  const float* curve() const { return curve_.data(); }

  // The survey of what passes: started afresh, ended with the count of windows it measured (its
  // sums stay in survey()), or ended and made into the curve in use (false when it measured no
  // window: the curve stays as it was).
  void start_learning();
  bool learning() const { return learning_; }
  int stop_learning();
  const float* survey() const { return survey_.data(); }
  bool learn_curve();

  // Back to the state of a new stream, with the settings, the curve and a running survey kept.
  void reset();

 private:
  void prime();
  void take_canonical(const float* frames, size_t count, int channels);
  void complete_half_block();
  void prepare_plan();
  void give_processed(const float* stereo, size_t frames);
  void push_output(const float* frames, size_t count);
  size_t measure_latency() const;

  // The transforms' scratch, lent to whichever thread calls (dsp/run_memory.h).
  RunVector<unsigned char> scratch_bytes_;
  ScratchRegion scratch_;
  int rate_;
  int channels_;
  size_t max_frames_;
  size_t latency_ = kFloatStreamCanonicalLatency;
  BlockSettings settings_;         // as last given
  BlockSettings in_use_;           // the window's: settings_ as of the last plan, flat until a curve
  bool plan_stale_ = false;
  ProcessorState state_;
  RunVector<float> curve_;         // the curve in use (BLOCK_FRAMES), when has_curve_
  bool has_curve_ = false;
  RunVector<float> survey_;        // the survey's sums (BLOCK_FRAMES)
  RunVector<float> survey_left_;   // the survey's transform scratch (BLOCK_FRAMES each)
  RunVector<float> survey_right_;
  RunVector<float> averaged_;      // the curve's averaged sums while it is made (BLOCK_FRAMES)
  bool learning_ = false;
  int survey_windows_ = 0;
  int learned_half_blocks_ = 0;    // half blocks completed since the survey started

  RunVector<float> interleaved_;   // a call's input, interleaved, not-a-number made silence
  RunVector<float> canonical_;     // the input converter's output, a piece at a time
  RunVector<float> converted_;     // the output converter's
  RunVector<float> mixed_;         // processed frames mixed down for mono output
  RunVector<float> gathered_;      // the half block being gathered (stereo, 44,100 Hz)
  size_t gathered_frames_ = 0;
  int64_t steps_ = 0;              // windows stepped since the stream began or was reset
  std::unique_ptr<RateStream> input_converter_;   // rate to 44,100 Hz, null at 44,100 Hz
  std::unique_ptr<RateStream> output_converter_;  // 44,100 Hz back to rate

  // The output waiting to be given: a ring of frames of `channels_` floats.
  RunVector<float> ring_;
  size_t ring_frames_ = 0;
  size_t ring_read_ = 0;
  size_t ring_count_ = 0;
  uint64_t frames_out_ = 0;        // frames given, the latency's silence included
};

// The equalizer curve of a survey's sums over `windows` (1 or more) windows for `strength`
// (auto_eq - 1), as the program's survey makes it: written into `curve` (BLOCK_FRAMES floats),
// with `averaged` (BLOCK_FRAMES floats) as scratch. Allocates nothing.
void curve_from_survey(const float* survey, int windows, int strength, float* averaged,
                       float* curve);

}  // namespace zelmar::lib
