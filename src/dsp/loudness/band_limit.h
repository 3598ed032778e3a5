// The band limit of the true-peak limiter's sound: a linear-phase low-pass that keeps everything up
// to 0.45 of the rate (within 0.01 dB) and takes 60 dB or more off from 0.49 of the rate on. Near
// half the rate, the wave that an ideal converter makes between the samples depends on samples far
// away (a burst there rings on before and after it), further than any meter of finite reach looks;
// once that band is gone, the true-peak meter (oversampled_peaks.h) reads what the converter makes.
#pragma once

#include <cstddef>
#include <vector>

#include "dsp/loudness/symmetric_filter.h"

namespace zelmar {

// Frames on each side of a frame that its filtered value takes.
constexpr int kBandLimitReach = 50;

class BandLimit {
 public:
  // For interleaved float frames of `channels` (1 or 2) channels.
  explicit BandLimit(int channels);

  // Adds `count` frames and appends to `out` the filtered frames that are ready, in order (the
  // first append starts with frame 0; they lag the frames added by kBandLimitReach until finish()).
  void add(const float* frames, size_t count, std::vector<float>& out);

  // Appends the filtered frames not yet given (the frames after the end count as silence): `out`
  // then has received as many frames as were added.
  void finish(std::vector<float>& out);

 private:
  int channels_;
  // The frames still needed, the first of them kBandLimitReach frames before the next frame to
  // filter.
  ChannelHistory history_;
  std::vector<float> filtered_[2];  // each channel's filtered frames, scratch
};

}  // namespace zelmar
