/*
 * Measures a long-term average spectrum. SpectrumMeter::add collects frames into a window of
 * kWindowFrames per channel. Each time the window fills, `measure_window` Hann-weights and
 * transforms each channel and adds every bin's power into `power_`, then the second half of the
 * window becomes the start of the next. `result` scales the summed power to a mean per bin, groups
 * the bins into 1/12-octave bands with `band_means` and converts each band to dB.
 */
#include "report/spectrum.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/fft/fft.h"

namespace zelmar::report {
namespace {

constexpr size_t kWindowFrames = 16384;  // the transform size: real_fft with n = 8192
constexpr size_t kHopFrames = kWindowFrames / 2;
constexpr double kPi = 3.14159265358979323846;
// The forward transform divides by N and a Hann window halves a sine's bin on average: a sine of
// amplitude A at a bin's centre gives |X| = A / 4, so 16 |X|^2 is A^2.
constexpr double kSinePowerScale = 16.0;

}  // namespace

std::vector<FrequencyPoint> band_means(const std::vector<double>& values, double bin_hz) {
  std::vector<FrequencyPoint> bands;
  // `half_band` is 2^(1/24), about 1.0293, so a band spans from centre / half_band to centre ×
  // half_band.
  const double half_band = std::pow(2.0, 0.5 / kBandsPerOctave);
  const size_t last_bin = values.empty() ? 0 : values.size() - 1;
  for (int m = 0;; ++m) {
    const double centre = kLowestBandHz * std::pow(2.0, static_cast<double>(m) / kBandsPerOctave);
    // The loop stops at the first centre above 20 kHz, so the last band is m = 119, about 19.33
    // kHz. With fewer than two values, no band is made at all.
    if (centre > kHighestBandHz * 1.0001 || last_bin == 0) break;
    // Worked example at 48 kHz, where bin_hz is about 2.93. The 1000 Hz band takes bins 332 to
    // 351. The 21.19 Hz band gives first = after = 8, so it holds no bin, and the nearest bin, 7,
    // supplies its value.
    const auto first = static_cast<size_t>(std::ceil(centre / half_band / bin_hz));
    const auto after = static_cast<size_t>(std::ceil(centre * half_band / bin_hz));
    double sum = 0;
    size_t count = 0;
    // Bin 0 is never used, and `last_bin` bounds any band that reaches past the values.
    for (size_t k = std::max<size_t>(first, 1); k < after && k <= last_bin; ++k) {
      if (std::isnan(values[k])) continue;
      sum += values[k];
      ++count;
    }
    double value = std::numeric_limits<double>::quiet_NaN();
    if (count > 0) {
      value = sum / static_cast<double>(count);
    } else if (first >= after) {
      const size_t nearest = std::clamp<size_t>(
          static_cast<size_t>(std::lround(centre / bin_hz)), 1, last_bin);
      value = values[nearest];
    }
    bands.push_back({centre, value});
  }
  return bands;
}

SpectrumMeter::SpectrumMeter(double sample_rate, int channels)
    : sample_rate_(sample_rate),
      channels_(channels),
      left_(kWindowFrames),
      right_(kWindowFrames),
      hann_(kWindowFrames),
      power_(kWindowFrames / 2, 0.0) {
  // Dividing by N rather than N - 1 gives the periodic form of the Hann window.
  for (size_t i = 0; i < kWindowFrames; ++i) {
    hann_[i] = static_cast<float>(0.5 - 0.5 * std::cos(2.0 * kPi * static_cast<double>(i) /
                                                       static_cast<double>(kWindowFrames)));
  }
}

void SpectrumMeter::add(const float* frames, size_t frame_count) {
  const auto channels = static_cast<size_t>(channels_);
  for (size_t i = 0; i < frame_count; ++i) {
    left_[filled_] = frames[channels * i];
    // For mono, `channels` is 1, so this index reads the same sample as `left_`. For stereo it
    // reads the right sample.
    right_[filled_] = frames[channels * i + channels - 1];
    if (++filled_ == kWindowFrames) {
      measure_window();
      // The window's second half becomes the next one's first.
      std::copy(left_.begin() + kHopFrames, left_.end(), left_.begin());
      std::copy(right_.begin() + kHopFrames, right_.end(), right_.begin());
      // Keeping half the window gives the half overlap: after the first window, a new one is
      // measured every kHopFrames (8,192) frames.
      filled_ = kWindowFrames - kHopFrames;
    }
  }
}

void SpectrumMeter::measure_window() {
  std::vector<float> data(kWindowFrames);
  for (const std::vector<float>* channel : {&left_, &right_}) {
    // Mono measures only `left_`, which is why `result` divides by `channels_`.
    if (channel == &right_ && channels_ == 1) break;
    for (size_t i = 0; i < kWindowFrames; ++i) data[i] = (*channel)[i] * hann_[i];
    real_fft(data.data(), static_cast<int>(kWindowFrames / 2), 1);
    // Bin 0 and bin N/2 are left out, so `power_[0]` stays zero.
    for (size_t k = 1; k < kWindowFrames / 2; ++k) {
      const double re = data[2 * k];
      const double im = data[2 * k + 1];
      power_[k] += re * re + im * im;
    }
  }
  ++windows_;
}

std::vector<FrequencyPoint> SpectrumMeter::result() {
  // Without this step, a sound shorter than one window would have no spectrum. The padding leaves
  // `windows_` at 1 and `filled_` at 0, so a second call does not measure the partial window
  // again.
  if (windows_ == 0 && filled_ > 0) {
    std::fill(left_.begin() + static_cast<ptrdiff_t>(filled_), left_.end(), 0.0f);
    std::fill(right_.begin() + static_cast<ptrdiff_t>(filled_), right_.end(), 0.0f);
    measure_window();
    filled_ = 0;
  }
  std::vector<double> mean_power(power_.size(), 0.0);
  if (windows_ > 0) {
    // Example: stereo with 10 windows gives a scale of 16 / 20 = 0.8 applied to each summed bin
    // power.
    const double scale = kSinePowerScale / (channels_ * static_cast<double>(windows_));
    for (size_t k = 1; k < power_.size(); ++k) mean_power[k] = power_[k] * scale;
  }
  std::vector<FrequencyPoint> bands =
      band_means(mean_power, sample_rate_ / static_cast<double>(kWindowFrames));
  for (FrequencyPoint& band : bands) {
    // Until here `band.db` holds mean power. A band with zero power, or with NaN, becomes NaN.
    band.db = band.db > 0.0 ? 10.0 * std::log10(band.db) : std::numeric_limits<double>::quiet_NaN();
  }
  return bands;
}

}  // namespace zelmar::report
