// First half of the block processor: conversion, spectral shaping and the band split.
#pragma once

#include "dsp/settings.h"
#include "dsp/state.h"

namespace zelmar {

// Scale of the input conversion: a 16-bit sample s becomes s x 0.3 / 32768 (single precision).
constexpr float kSampleScale = 0.3f / 32768.0f;
// The same for a float sample x (1.0 full scale): x x 0.3, so that x = s / 32768 gives the 16-bit
// path's value exactly.
constexpr float kFloatSampleScale = 0.3f;
static_assert(kFloatSampleScale / 32768.0f == kSampleScale, "both paths share one scale");

// Per-block envelope coefficients, each rounded to single precision.
struct EnvelopeCoefficients {
  float attack_coef_hi;   // 0.055 / hi_attack: share of the distance to the target per sample
  float release_step_hi;  // 0.007 / hi_release: gain added per sample while releasing
  float attack_coef_lo;
  float release_step_lo;
};

EnvelopeCoefficients envelope_coefficients(const BlockSettings& settings);

// The per-index factors of the shaping steps, each formed exactly as its step forms it (the steps
// below use them; the block tables hold them once per run).
// Equalizer correction d for the pair (i, i + 1), i even, from the surveyed level eq_curve[i].
double eq_factor(const float* eq_curve, int i);
// Pre-emphasis divisor 10 sqrt(30 / i) of element i >= 1.
double pre_emphasis_divisor(int i);
// Tilt exponent 30 / eq_linearity, rounded to single precision.
float tilt_exponent(float eq_linearity);
// Tilt divisor (100 / i)^exponent * 0.4 of element i >= 1.
double tilt_divisor(float exponent, int i);
// Low-end ramp weight b of element i: 0 up to index 10, rising to exactly 1 from index 14 on.
double low_ramp_weight(int i);
// Natural logarithm of the crossover frequency in Hz for a split setting x (0..100 scale):
// 0.07 x + 3 in double precision, so the crossover lies at e^(0.07 x + 3) Hz.
double log_crossover_frequency(double split_setting);
// Crossover shares of the pair (j - 1, j), j odd: the high band's g and the low band's h = 1 - g.
struct CrossoverShares {
  double high;
  float low;
};
CrossoverShares crossover_shares(int32_t split_freq, float split_slope, int j);

// Scales the window's 16-bit samples (full scale maps to about +/-0.3) into work_left/work_right.
void convert_window(const int16_t* window, float* left, float* right);
// The same for float samples, on the same scale.
void convert_window(const float* window, float* left, float* right);

// Equalizer correction toward the target spectrum, per pair, using the surveyed eq_curve.
void apply_eq_correction(const float* eq_curve, float* left, float* right);

// Weighted-curve pre-emphasis: element i (i >= 1) divided by 10 sqrt(30 / i).
void apply_pre_emphasis(float* left, float* right);

// Spectral tilt: element i (i >= 1) divided by (100 / i)^(30 / eq_linearity) * 0.4.
void apply_tilt(float eq_linearity, float* left, float* right);

// Low-end ramp (equalizer on): elements 0..10 cleared, 11..13 faded in.
void apply_low_ramp(float* left, float* right);

// Crossover: per pair, high band keeps g, low band 1 - g, from the split frequency and slope.
void split_bands(int32_t split_freq, float split_slope, float* high_left, float* high_right,
                 float* low_left, float* low_right);

// Where the first half of one window leaves its result (BLOCK_FRAMES floats each): the block
// processor's own work and low-band arrays, or a second set that a pipelined run shapes the next
// window into while the current one is in the frame loop.
struct WindowBands {
  float* high_left;   // first the signal, then its spectrum, then the high band
  float* high_right;
  float* low_left;    // the low band's spectrum, then the low band
  float* low_right;
};

// The bands in the state's own arrays (work_left/work_right, low_left/low_right).
WindowBands state_bands(ProcessorState& state);

// The spectral steps in their order on the packed spectra in work_left/work_right: equalizer
// correction and low-end ramp (equalizer on), pre-emphasis (weighted curve on), tilt, then the
// band split, which leaves the high band's spectra there and the low band's in low_left/low_right.
void shape_spectra(ProcessorState& state, const BlockSettings& settings);

// The same on the given bands' spectra with the surveyed eq_curve.
void shape_spectra(const float* eq_curve, const BlockSettings& settings, const WindowBands& bands);

// Runs the whole first half on the state's window (input_window or float_window, as its
// sample_type says): leaves the high band of each channel in work_left/work_right and the low band
// in low_left/low_right, on the input scale (time domain).
void shape_and_split(ProcessorState& state, const BlockSettings& settings);

// The same on `window` (2 x BLOCK_FRAMES interleaved samples) into `bands`, reading nothing else
// but eq_curve: convert_window, then shape_signal.
void shape_and_split(const int16_t* window, const float* eq_curve, const BlockSettings& settings,
                     const WindowBands& bands);
void shape_and_split(const float* window, const float* eq_curve, const BlockSettings& settings,
                     const WindowBands& bands);

// The first half after the conversion, on the signal in bands.high_left/high_right: the forward
// transforms, shape_spectra and the inverse transforms of both bands.
void shape_signal(const float* eq_curve, const BlockSettings& settings, const WindowBands& bands);

}  // namespace zelmar
