// Loudness and peaks of a stereo sound after EBU R 128 / ITU-R BS.1770: the loudness measured by
// libebur128 (this file only feeds the library and collects its answers), the true peak by the
// 8x oversampling meter the loudness stage uses too (dsp/loudness/oversampled_peaks.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "dsp/loudness/ebur128_meter.h"
#include "dsp/loudness/oversampled_peaks.h"

namespace zelmar::report {

// The measurements of one sound. A value is NaN where the library gives no measurement: the
// integrated loudness (and then the range) of silence or of a sound shorter than one 400 ms
// block, the peaks of digital silence, the short-term loudness of a silent stretch.
struct LoudnessResult {
  double integrated_lufs;      // gated integrated loudness, LUFS
  double range_lu;             // loudness range, LU
  double true_peak_dbtp;       // highest true peak of both channels, dBTP
  double sample_peak_dbfs;     // highest sample of both channels, dBFS
  double max_short_term_lufs;  // highest short-term loudness, taken every 0.1 s, LUFS
  // Short-term loudness (3 s window) every short_term_interval_seconds; value k belongs to the
  // window that ends at short_term_start_seconds + k x short_term_interval_seconds (the first
  // ends 3 s into the sound).
  double short_term_start_seconds;
  double short_term_interval_seconds;
  std::vector<double> short_term_lufs;
};

// Measures a sound given piece by piece.
class LoudnessMeter {
 public:
  // A meter for `channels` channels (1, or 2: left, right) at `sample_rate` Hz. ok() tells
  // whether the library could set it up.
  explicit LoudnessMeter(double sample_rate, unsigned channels = 2);

  bool ok() const { return meter_.ok() && !failed_; }

  // Adds `frame_count` interleaved 16-bit or float (1.0 full scale) frames.
  void add(const int16_t* frames, size_t frame_count);
  void add(const float* frames, size_t frame_count);

  // The measurements of everything added so far.
  LoudnessResult result() const;

 private:
  template <typename Sample, typename Add>
  void add_pieces(const Sample* frames, size_t frame_count, Add add_frames);
  void add_peaks(const float* frames, size_t frame_count);
  void take_short_term();

  Ebur128Meter meter_;
  unsigned channels_;
  bool failed_ = false;
  size_t step_frames_;        // frames between short-term readings (0.1 s)
  size_t window_frames_;      // frames in the short-term window (3 s)
  size_t frames_added_ = 0;
  size_t readings_ = 0;       // short-term readings taken so far
  double max_short_term_;
  std::vector<double> series_;  // every fifth reading (0.5 s apart)
  // The mean weighted power of each of the last kTenthsPerShortTerm tenths of a second, in a ring.
  static constexpr size_t kTenthsPerShortTerm = 30;
  std::array<double, kTenthsPerShortTerm> tenth_powers_{};
  size_t tenths_taken_ = 0;
  // The true peak: the highest oversampled peak so far, which is also the meter's threshold (a
  // lower peak need not be exact).
  OversampledPeaks peaks_;
  float true_peak_ = 0.0f;
  std::vector<float> frame_peaks_;  // scratch
  std::vector<float> floats_;       // scratch: 16-bit frames as floats
};

}  // namespace zelmar::report
