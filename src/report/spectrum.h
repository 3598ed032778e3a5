// Long-term average spectrum of a stereo sound, and the banding that turns per-bin values into
// the points of a chart over a logarithmic frequency axis.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "report/report_input.h"

namespace zelmar::report {

// The chart's bands: centres 20 Hz x 2^(m/12), m = 0, 1, ... up to 20 kHz (1/12 octave apart).
constexpr double kLowestBandHz = 20.0;
constexpr double kHighestBandHz = 20000.0;
constexpr int kBandsPerOctave = 12;

// Band values from per-bin values over evenly spaced bins (bin k at k x bin_hz, k >= 1 in
// `values`[k]; values[0] is ignored): for each band the mean of the bins within half a band of its
// centre, or the nearest bin when none is. A NaN bin is left out of the mean; a band with only
// NaN bins is NaN.
std::vector<FrequencyPoint> band_means(const std::vector<double>& values, double bin_hz);

// Averages the power spectrum of a sound over Hann windows of 16,384 frames, half overlapping,
// over its channels.
class SpectrumMeter {
 public:
  // For `channels` (1, or 2: left, right) at `sample_rate` Hz.
  explicit SpectrumMeter(double sample_rate, int channels = 2);

  // Adds `frame_count` interleaved frames, 1.0 at full scale.
  void add(const float* frames, size_t frame_count);

  // The average level per band in dB, where a full-scale sine at a bin's centre frequency reads
  // 0 dB in that bin (NaN where the sound has no energy). A last partial window is measured
  // padded with silence only when no complete window was.
  std::vector<FrequencyPoint> result();

 private:
  void measure_window();

  double sample_rate_;
  int channels_;
  std::vector<float> left_;   // the current window's frames (right_ unused for mono)
  std::vector<float> right_;
  size_t filled_ = 0;         // frames in the window so far
  size_t windows_ = 0;        // windows measured
  std::vector<float> hann_;
  std::vector<double> power_; // summed power per bin over windows and channels
};

}  // namespace zelmar::report
