// A true-peak limiter: one gain for all channels, lowered ahead of every oversampled peak that
// would pass the ceiling, so that the peak itself already gets the full reduction, and let back up
// afterwards. The sound it limits is band-limited first (band_limit.h), so that its peaks between
// the samples are the ones any converter makes. Its look-ahead and the band limit's are
// compensated: frame n out is frame n in, band-limited, times its gain.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/loudness/band_limit.h"
#include "dsp/loudness/oversampled_peaks.h"

namespace zelmar {

struct LimiterTimes {
  double lookahead_seconds = 0.002;  // at least this much warning before a peak
  double release_seconds = 0.08;     // time constant of the way back up
};

class TruePeakLimiter {
 public:
  // `channels` 1 or 2 at `sample_rate` Hz; every frame is multiplied by `gain` first and
  // band-limited, and the result's oversampled peaks (oversampled_peaks.h) are held at or below
  // `ceiling` (linear).
  TruePeakLimiter(int channels, double sample_rate, float gain, float ceiling,
                  LimiterTimes times = {});

  // Adds `count` interleaved frames and appends the frames that are finished to `out` (the first
  // append starts with frame 0; the output lags the input until finish()).
  void add(const float* frames, size_t count, std::vector<float>& out);

  // Appends the remaining frames: the output then has as many frames as were added.
  void finish(std::vector<float>& out);

  // The lowest gain given to any frame (1.0 when nothing was limited) and how many frames were
  // turned down by more than 0.1 dB.
  float deepest_gain() const { return deepest_gain_; }
  int64_t limited_frames() const { return limited_frames_; }

 private:
  void take_band_limited(size_t from, std::vector<float>& out);
  void take_peaks(std::vector<float>& out);
  void push_required_gains(const float* required, size_t count, std::vector<float>& out);

  // How many frame intervals on each side of a frame its gain answers for (push_required_gains).
  static constexpr size_t kAnswerReach = 8;

  struct Entry {
    int64_t index;
    float gain;
  };

  int channels_;
  float gain_;
  float ceiling_;
  size_t window_;      // frames over which the lowest required gain is held and the gain ramps
  float recovery_;     // the part of the distance to 1 kept from one frame to the next
  BandLimit band_limit_;
  std::vector<float> gained_;  // scratch: frames times the gain
  OversampledPeaks peaks_;
  std::vector<float> pending_peaks_;
  int64_t next_required_ = 0;  // index of the next required gain to come
  // The required gains below 1 in the current window (kAnswerReach before a frame to the end of
  // the window after it), increasing in index and in gain, so that the front is the window's lowest
  // (gains of 1 are left out: an empty window holds 1).
  std::vector<Entry> lowest_;
  size_t lowest_front_ = 0;
  float held_deficit_ = 0.0f;  // how far the held gain, after the release, is below 1
  // The last `window_` held gains as their distance below 1, their sum, and how many are not 0.
  std::vector<float> deficits_;
  size_t deficit_slot_ = 0;
  double deficit_sum_ = 0.0;
  size_t deficits_nonzero_ = 0;
  std::vector<float> delayed_;  // gained, band-limited frames waiting for their gain, oldest first
  size_t delayed_front_ = 0;    // frames of delayed_ already emitted
  int64_t frames_in_ = 0;
  int64_t frames_out_ = 0;
  float deepest_gain_ = 1.0f;
  int64_t limited_frames_ = 0;
};

}  // namespace zelmar
