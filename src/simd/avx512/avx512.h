// The AVX-512 F/DQ kernels, compiled for those instructions into their own object library
// (CMakeLists.txt); the table and real_fft's size check (kernels.cpp) are compiled plainly. Call
// them only through the kernel table of the avx512 level (dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmar {
struct BlockPlan;
class Dither;
}

namespace zelmar::avx512 {

// real_fft(data, TRANSFORM_POINTS, forward) on split arrays (fft.cpp).
void real_fft_points(float* data, int forward);

// Kernels::real_fft: the vector transform for n = TRANSFORM_POINTS, real_fft_reference otherwise.
void real_fft(float* data, int n, int forward);

// Kernels::shape_spectrum (shaping.cpp).
void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right);

// Kernels::accumulate_magnitudes and Kernels::smooth_curve (survey.cpp).
void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count);
bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread, int top,
                  int bottom);

// Kernels::add_tap_pairs and Kernels::raise_to_interval_peaks (filters.cpp).
void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out);
void raise_to_interval_peaks(const float* const* around, size_t count, float* out);

// Kernels::draw_dither_offsets with the eight copies of the generator in one vector, and
// Kernels::round_dithered_16 eight samples at a time (rounding.cpp).
void draw_dither_offsets(Dither* lanes, size_t count, double* offsets, size_t stride);
void round_dithered_16(const float* samples, const double* offsets, size_t count, int32_t* out);

}  // namespace zelmar::avx512
