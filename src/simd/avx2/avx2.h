// The AVX2 kernels (4 doubles or 4 floats per vector), compiled with -mavx2 and without FMA into
// their own object library (CMakeLists.txt), which is built only where the compiler can target
// x86-64 vector code; the table and real_fft's size check (kernels.cpp) are compiled plainly. Each gives the bits of the kernel table's reference entry it stands for
// (kernels.h); call them only through the table of a level the CPU supports (dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/kernels.h"

namespace zelmar::avx2 {

// real_fft(data, TRANSFORM_POINTS, forward) on split arrays (fft.cpp).
void real_fft_points(float* data, int forward);

// Kernels::real_fft: the vector transform for n = TRANSFORM_POINTS, real_fft_reference otherwise.
void real_fft(float* data, int n, int forward);

// The kernel table's block processor entries (block.cpp).
void split_channels(const int16_t* window, float scale, int frames, float* left, float* right);
void split_float_channels(const float* window, float scale, int frames, float* left,
                          float* right);
void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right);
void run_frame_loop(ProcessorState& state, const BlockSettings& settings,
                    const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest);
void scale_by_table(const double* factors, float* left, float* right);
void interleave_samples16(const float* left, const float* right, int16_t* out);
void cross_fade(const int16_t* older, const int16_t* newer, int16_t* blend);
void cross_fade_floats(const float* older, const float* newer, float* blend);

// The kernel table's survey entries (survey.cpp).
void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count);
bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread, int top,
                  int bottom);

// Kernels::add_tap_pairs and Kernels::raise_to_interval_peaks (filters.cpp).
void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out);
void raise_to_interval_peaks(const float* const* around, size_t count, float* out);

// Kernels::k_weighted_squares (filters.cpp): stereo with the two channels in one vector of two
// doubles; mono by the readable loop.
void k_weighted_squares(const KWeighting& filter, KWeightingMemory* memory, const float* frames,
                        size_t count, int channels, double* sums);

// Kernels::draw_dither_offsets and Kernels::round_dithered_16 (rounding.cpp).
void draw_dither_offsets(Dither* lanes, size_t count, double* offsets, size_t stride);
void round_dithered_16(const float* samples, const double* offsets, size_t count, int32_t* out);

}  // namespace zelmar::avx2
