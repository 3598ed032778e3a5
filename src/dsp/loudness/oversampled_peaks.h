// Peaks between the samples: a sound's level at eight points per frame interval (the frame itself
// and seven points interpolated between it and the next one), and where the wave turns between two
// of those points, at the top of the turn. This is how a true-peak meter looks at a sound that a
// converter will turn back into a continuous wave; on a sine of any frequency up to 0.48 of the
// rate and any phase, the reading is the sine's amplitude within 0.05 dB.
#pragma once

#include <cstddef>
#include <vector>

#include "dsp/loudness/symmetric_filter.h"

namespace zelmar {

// Points per frame interval, and the interpolation's reach: the peak between frames k and k + 1
// takes frames k - kPeakTapsBefore ... k + kPeakTapsAfter.
constexpr int kOversampling = 8;
constexpr int kPeakTapsBefore = 52;
constexpr int kPeakTapsAfter = 53;

// Finds, for every frame k of a stream of interleaved float frames (1 or 2 channels, full scale
// 1.0), the highest magnitude over the channels at the frame and between it and frame k + 1.
// Frames before the first and after the last count as silence. Each peak is known once
// kPeakTapsAfter later frames have been given, so the answers lag the frames by that much until
// finish().
class OversampledPeaks {
 public:
  explicit OversampledPeaks(int channels);

  // Adds `count` frames; appends to `peaks` the peak of every frame that can now be answered, in
  // order (the first append belongs to frame 0).
  void add(const float* frames, size_t count, std::vector<float>& peaks);

  // Adds the silence after the end and appends the peaks of the frames not yet answered.
  void finish(std::vector<float>& peaks);

  int channels() const { return channels_; }

  // Peaks that cannot pass `threshold` need not be exact: where the frames around are too low for
  // any point between them to reach it, the answer may be the frames' own highest magnitude
  // (which saves the interpolation). 0, the default, asks for every peak exactly.
  void set_threshold(float threshold) { threshold_ = threshold; }

 private:
  void answer(std::vector<float>& peaks);

  int channels_;
  float threshold_ = 0.0f;
  // The frames still needed, the first of them kPeakTapsBefore frames before the next frame to
  // answer.
  ChannelHistory history_;
  std::vector<float> scratch_;  // the oversampled points of one piece
};

// The highest oversampled peak of a whole sound (linear, 1.0 = full scale), given piece by piece.
class TruePeakMeter {
 public:
  explicit TruePeakMeter(int channels) : peaks_(channels) {}
  void add(const float* frames, size_t count);
  // The peak of everything added, including the points after the last frame.
  float finish();

 private:
  void take();

  OversampledPeaks peaks_;
  std::vector<float> answers_;
  float highest_ = 0.0f;
};

// The meter's last step: raises out[k] to the peak of frame interval k, for `count` frames, from
// the ten points around it: around[0][k] the previous frame's last eighth point, around[1..8][k]
// the interval's eight, around[9][k] the next frame. The peak is the highest magnitude of the
// eight and, where the wave turns at one of them (no lower than either neighbour), the top of the
// parabola through it and its neighbours. The readable definition of a kernel table entry
// (simd/kernels.h), which gives the same bits on every level.
void raise_to_interval_peaks(const float* const* around, size_t count, float* out);

// Decibels of a linear level and back (20 log10).
double level_db(double linear);
double db_to_linear(double db);

}  // namespace zelmar
