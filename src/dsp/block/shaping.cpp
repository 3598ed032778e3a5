/*
 * Defines the readable first half of the block processor. It converts a window, forward-transforms
 * both channels, then applies equalizer correction, pre-emphasis, tilt and the low-end ramp to the
 * packed spectra. It then copies the result into the low band, splits the two bands by crossover
 * shares and inverse-transforms all four. Each per-index factor comes from a small function that
 * the plan builder also calls, and every element update widens to double, applies one factor and
 * rounds back to single precision.
 */
#include "dsp/block/shaping.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/fft/fft.h"
#include "dsp/precision.h"
#include "dsp/samples.h"

namespace zelmar {
namespace {

constexpr int N = BLOCK_FRAMES;

constexpr float kAttackNumerator = 0.055f;
constexpr float kReleaseNumerator = 0.007f;
constexpr float kEqTargetScale = 0.002f;
constexpr double kEqTargetOffset = 0.5;
constexpr float kEqFallbackLevel = 0.8f;
constexpr float kEqRampSlope = 1.0f / 15.0f;
constexpr double kEqRampOffset = 0.5;
constexpr double kPreEmphasisNumerator = 30.0;
constexpr double kPreEmphasisScale = 10.0;
constexpr double kTiltExponentNumerator = 30.0;
constexpr double kTiltBaseNumerator = 100.0;
constexpr double kTiltScale = 0.4;
constexpr int kRampStartIndex = 10;
constexpr float kRampOffset = 0.1f;
constexpr float kSplitSlope = 0.07f;
constexpr double kSplitOffset = 3.0;
constexpr double kSlopeFactor = 4.0;
constexpr float kSlopeOffset = 0.01f;

inline double clamp_unit(double x) {
  if (x < 0.0) return 0.0;
  if (x > 1.0) return 1.0;
  return x;
}

// Rounding to single after every factor sets where planned and vector code must round in order to
// match bit for bit.
inline void scale_element(float* data, int i, double factor) {
  data[i] = to_single(wide(data[i]) * factor);
}

inline void divide_element(float* data, int i, double divisor) {
  data[i] = to_single(wide(data[i]) / divisor);
}

}  // namespace

// The slope is a float widened to double, so e.g. a setting of 0 gives e^3 (about 20 Hz) and a
// setting of 100 gives e^10 (about 22 kHz).
double log_crossover_frequency(double split_setting) {
  return split_setting * wide(kSplitSlope) + kSplitOffset;
}

EnvelopeCoefficients envelope_coefficients(const BlockSettings& s) {
  // Each coefficient is the numerator divided by the time setting in double, then rounded; e.g.
  // hi_attack 5 gives about 0.011.
  return EnvelopeCoefficients{
      to_single(wide(kAttackNumerator) / wide(s.hi_attack)),
      to_single(wide(kReleaseNumerator) / wide(s.hi_release)),
      to_single(wide(kAttackNumerator) / wide(s.lo_attack)),
      to_single(wide(kReleaseNumerator) / wide(s.lo_release)),
  };
}

void convert_window(const int16_t* window, float* left, float* right) {
  split_channels(window, kSampleScale, N, left, right);
}

void convert_window(const float* window, float* left, float* right) {
  split_float_channels(window, kFloatSampleScale, N, left, right);
}

double eq_factor(const float* eq_curve, int i) {
  // A surveyed level of zero or below falls back to 0.8, so the division never uses zero.
  const float level = eq_curve[i] > 0.0f ? eq_curve[i] : kEqFallbackLevel;
  const double correction =
      ((static_cast<double>(N) / (i + 1) + kEqTargetOffset) / wide(level)) * wide(kEqTargetScale);
  // The ramp is i/15 - 0.5 clamped to [0, 1]. It is 0 for even i up to 6, so the factor is exactly
  // 1 there; at i = 8 it is about 0.033, and from i = 24 on it is 1, so the factor is the full
  // correction.
  const double ramp = clamp_unit(i * wide(kEqRampSlope) - kEqRampOffset);
  return correction * ramp + (1.0 - ramp);
}

double pre_emphasis_divisor(int i) {
  return std::sqrt(kPreEmphasisNumerator / i) * kPreEmphasisScale;
}

float tilt_exponent(float eq_linearity) {
  return to_single(kTiltExponentNumerator / wide(eq_linearity));
}

double tilt_divisor(float exponent, int i) {
  return std::pow(kTiltBaseNumerator / i, wide(exponent)) * kTiltScale;
}

double low_ramp_weight(int i) {
  const int ramp_length = static_cast<int>((10 * N) / wide(SAMPLE_RATE));
  // Any i up to 10 gives a negative value before clamping (i = 10 gives -0.1), hence weight 0.
  return clamp_unit(static_cast<double>(i - kRampStartIndex) / ramp_length - wide(kRampOffset));
}

CrossoverShares crossover_shares(int32_t split_freq, float split_slope, int j) {
  const double log_split = log_crossover_frequency(split_freq);
  const double steepness =
      wide(split_slope) * wide(split_slope) * kSlopeFactor + wide(kSlopeOffset);
  // The pair's frequency is taken at its odd index j: j/N of the sample rate.
  const double frequency = (static_cast<double>(j) / N) * wide(SAMPLE_RATE);
  const double a = (std::log(frequency) - log_split) * steepness;
  double high_share = 0.0;
  // Below the crossover a is not positive and the high share is 0. Above it the share is sqrt(a)
  // capped at 1; e.g. a = 0.25 gives 0.5 high and 0.5 low.
  if (a > 0.0) high_share = std::min(std::sqrt(a), 1.0);
  return CrossoverShares{high_share, to_single(1.0 - high_share)};
}

void apply_eq_correction(const float* eq_curve, float* left, float* right) {
  // Stepping by 2 up to N - 1 keeps i + 1 inside the array.
  for (int i = 0; i < N - 1; i += 2) {
    const double factor = eq_factor(eq_curve, i);
    scale_element(left, i, factor);
    scale_element(left, i + 1, factor);
    scale_element(right, i, factor);
    scale_element(right, i + 1, factor);
  }
}

void apply_pre_emphasis(float* left, float* right) {
  // Element 0 is left untouched, since its divisor would divide by zero.
  for (int i = 1; i < N; ++i) {
    const double divisor = pre_emphasis_divisor(i);
    divide_element(left, i, divisor);
    divide_element(right, i, divisor);
  }
}

void apply_tilt(float eq_linearity, float* left, float* right) {
  const float exponent = tilt_exponent(eq_linearity);
  for (int i = 1; i < N; ++i) {
    const double divisor = tilt_divisor(exponent, i);
    divide_element(left, i, divisor);
    divide_element(right, i, divisor);
  }
}

void apply_low_ramp(float* left, float* right) {
  for (int i = 0; i < N; ++i) {
    const double weight = low_ramp_weight(i);
    scale_element(left, i, weight);
    scale_element(right, i, weight);
  }
}

void split_bands(int32_t split_freq, float split_slope, float* high_left, float* high_right,
                 float* low_left, float* low_right) {
  // j takes the odd values 1, 3, ..., so each pass covers the pair (j - 1, j) with one set of
  // shares.
  for (int j = 1; j <= N; j += 2) {
    const CrossoverShares shares = crossover_shares(split_freq, split_slope, j);
    for (int i = j - 1; i <= j; ++i) {
      scale_element(high_left, i, shares.high);
      scale_element(high_right, i, shares.high);
      scale_element(low_left, i, wide(shares.low));
      scale_element(low_right, i, wide(shares.low));
    }
  }
}

WindowBands state_bands(ProcessorState& state) {
  return {state.work_left.data(), state.work_right.data(), state.low_left.data(),
          state.low_right.data()};
}

void shape_spectra(ProcessorState& state, const BlockSettings& settings) {
  shape_spectra(state.eq_curve.data(), settings, state_bands(state));
}

void shape_spectra(const float* eq_curve, const BlockSettings& settings, const WindowBands& bands) {
  float* left = bands.high_left;
  float* right = bands.high_right;
  // Equalizer correction and the low ramp are both gated on auto_eq >= 1.
  const bool eq_on = settings.auto_eq >= 1;
  if (eq_on) apply_eq_correction(eq_curve, left, right);
  if (settings.weighted_curve) apply_pre_emphasis(left, right);
  apply_tilt(settings.eq_linearity, left, right);
  if (eq_on) apply_low_ramp(left, right);
  // The low band starts as a copy of the fully shaped spectrum, so the two bands differ only by
  // their crossover shares.
  std::memcpy(bands.low_left, left, sizeof(float) * N);
  std::memcpy(bands.low_right, right, sizeof(float) * N);
  split_bands(settings.split_freq, settings.split_slope, left, right, bands.low_left,
              bands.low_right);
}

void shape_and_split(ProcessorState& state, const BlockSettings& settings) {
  if (state.sample_type == SampleType::float32) {
    shape_and_split(state.float_window.data(), state.eq_curve.data(), settings, state_bands(state));
  } else {
    shape_and_split(state.input_window.data(), state.eq_curve.data(), settings, state_bands(state));
  }
}

void shape_and_split(const int16_t* window, const float* eq_curve, const BlockSettings& settings,
                     const WindowBands& bands) {
  convert_window(window, bands.high_left, bands.high_right);
  shape_signal(eq_curve, settings, bands);
}

void shape_and_split(const float* window, const float* eq_curve, const BlockSettings& settings,
                     const WindowBands& bands) {
  convert_window(window, bands.high_left, bands.high_right);
  shape_signal(eq_curve, settings, bands);
}

void shape_signal(const float* eq_curve, const BlockSettings& settings, const WindowBands& bands) {
  float* left = bands.high_left;
  float* right = bands.high_right;
  // Forward transforms (flag 1) of N/2 points on each channel. The inverse (flag 0) then also
  // covers the low bands, which exist only as spectra until then.
  real_fft_reference(left, N / 2, 1);
  real_fft_reference(right, N / 2, 1);
  shape_spectra(eq_curve, settings, bands);
  real_fft_reference(left, N / 2, 0);
  real_fft_reference(right, N / 2, 0);
  real_fft_reference(bands.low_left, N / 2, 0);
  real_fft_reference(bands.low_right, N / 2, 0);
}

}  // namespace zelmar
