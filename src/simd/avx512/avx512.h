// The AVX-512 F/DQ kernels, compiled for those instructions into their own object library
// (CMakeLists.txt); the table and real_fft's size check (kernels.cpp) are compiled plainly. Call
// them only through the kernel table of the avx512 level (dispatch.h).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmar {
struct BlockPlan;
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

// Kernels::dither_stretches and dither_stretches_aligned (dither.cpp): the eight stretches'
// generators in one vector, eight offsets of each at a time.
void dither_stretches(const float* samples, size_t stretch, uint64_t* states, int16_t* out);
void dither_stretches_aligned(const float* samples, size_t stretch, uint64_t* states,
                              int32_t* out);

}  // namespace zelmar::avx512
