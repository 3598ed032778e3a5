// The table of the operations that have a faster implementation than the readable definition:
// one instance per level (dispatch.h), each defined beside its code (plain_kernels.cpp,
// avx2/kernels.cpp, avx512/kernels.cpp). Every entry gives the same bits as the reference
// level's, element by element: the same double-precision operations in the same order, rounded to
// single precision at the same places.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/dispatch.h"

namespace zelmar {

struct BlockPlan;
struct BlockSettings;
class Dither;
struct EnvelopeCoefficients;
struct KWeighting;
struct KWeightingMemory;
struct ProcessorState;
struct WindowBands;
struct WindowDeepestGains;

struct Kernels {
  SimdLevel level;

  // --- The transform (dsp/fft/fft.h) --------------------------------------------------------
  // real_fft of N = 2n values in place, forward != 0 or inverse.
  void (*real_fft)(float* data, int n, int forward);

  // --- The block processor (dsp/block/process_block.h) --------------------------------------
  // The two halves of one window after its conversion (shape_signal and finish_window in
  // process_block.h): the reference level runs the step functions; every other level the planned
  // passes with the entries below and state.plan. `deepest`: null, or where the frame loop
  // records the window's deepest envelope gains.
  void (*shape_signal)(const Kernels& kernels, const ProcessorState& state,
                       const BlockSettings& settings, const WindowBands& bands);
  void (*finish_window)(const Kernels& kernels, ProcessorState& state,
                        const BlockSettings& settings, WindowDeepestGains* deepest);
  // The planned block processor's parts, null on the reference level.
  // Equalizer correction, pre-emphasis, tilt, low-end ramp and band split of both channels'
  // spectra in one pass with the plan's factors (shape_spectrum_range in shaping_planned.h).
  void (*shape_spectrum)(const BlockPlan& plan, float* left, float* right, float* low_left,
                         float* low_right);
  // run_frame_loop (dynamics.h) into the output of the state's sample type, with the same record
  // of the deepest gains.
  void (*run_frame_loop)(ProcessorState& state, const BlockSettings& settings,
                         const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest);
  // Multiplies elements 0 .. BLOCK_FRAMES - 1 of both arrays by factors[i], rounding each.
  void (*scale_by_table)(const double* factors, float* left, float* right);
  // to_sample16 of left[j] and right[j] into out[2j], out[2j + 1] for BLOCK_FRAMES frames.
  void (*interleave_samples16)(const float* left, const float* right, int16_t* out);

  // --- Shared by the block processor and the survey -----------------------------------------
  // left[f] = window[2f] x scale, right[f] = window[2f + 1] x scale in single precision, for
  // `frames` frames (a multiple of 4).
  void (*split_channels)(const int16_t* window, float scale, int frames, float* left,
                         float* right);
  // The same for float samples (split_float_channels in dsp/samples.h).
  void (*split_float_channels)(const float* window, float scale, int frames, float* left,
                               float* right);

  // --- The cross-fade (dsp/cross_fade.h) -------------------------------------------------
  void (*cross_fade)(const int16_t* older, const int16_t* newer, int16_t* blend);
  void (*cross_fade_floats)(const float* older, const float* newer, float* blend);

  // --- The equalizer survey (dsp/eq_survey/survey.h) ----------------------------------------
  // accumulate_magnitudes for a frame_count that is a multiple of 8.
  void (*accumulate_magnitudes)(const float* left, const float* right, float* eq_curve,
                                int frame_count);
  // smooth_entry for every even k from `top` down to `bottom` (smooth_curve_range in survey.h).
  // Returns false (having written nothing) when it needs memory that is not there.
  bool (*smooth_curve)(const float* averaged, float* eq_curve, int frame_count, double spread,
                       int top, int bottom);

  // --- The true-peak meter and the limiter's band limit (dsp/loudness/) ----------------------
  // add_tap_pairs (dsp/loudness/symmetric_filter.h).
  void (*add_tap_pairs)(const float* taps, size_t tap_count, const float* const* pairs,
                        ptrdiff_t first, ptrdiff_t end, float* out);
  // raise_to_interval_peaks (dsp/loudness/oversampled_peaks.h).
  void (*raise_to_interval_peaks)(const float* const* around, size_t count, float* out);

  // --- The loudness meter (dsp/loudness/k_weighted_meter.h) ---------------------------------
  // k_weighted_squares: the K-weighting of interleaved frames and their squares' sums.
  void (*k_weighted_squares)(const KWeighting& filter, KWeightingMemory* memory,
                             const float* frames, size_t count, int channels, double* sums);

  // --- The dithered rounding to 16 bits (dsp/quantize.h) ------------------------------------
  // draw_dither_offsets: kDitherLanes copies of the generator drawing offsets side by side.
  void (*draw_dither_offsets)(Dither* lanes, size_t count, double* offsets, size_t stride);
  // round_dithered_16: samples with their drawn offsets as 16-bit integers.
  void (*round_dithered_16)(const float* samples, const double* offsets, size_t count,
                            int32_t* out);
};

// The tables of the four levels: plain_kernels.cpp, avx2/kernels.cpp, avx512/kernels.cpp. The
// vector ones exist only in builds with vector code; reach them through kernels_for.
extern const Kernels kReferenceKernels;
extern const Kernels kPortableKernels;
extern const Kernels kAvx2Kernels;
extern const Kernels kAvx512Kernels;

}  // namespace zelmar
