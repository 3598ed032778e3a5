// The portable level's kernels: plain C++ without intrinsics, for any CPU and any compiler,
// written as loops whose iterations are independent so that the compiler can run several of them
// side by side in whatever vector registers the target has (SSE2 on any x86-64, NEON on 64-bit
// ARM). They are compiled into their own object library without errno for square roots, which
// changes no result (CMakeLists.txt). Each gives the bits of the kernel table's reference entry it
// stands for (kernels.h); the table itself is in simd/plain_kernels.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

#include "simd/kernels.h"

namespace zelmar::portable {

// Kernels::real_fft: for n = TRANSFORM_POINTS the transform on split parts with the twiddle
// tables and the fused first stages of the vector levels (fft.cpp), real_fft_reference otherwise.
void real_fft(float* data, int n, int forward);

// Kernels::split_channels (shaping.cpp): a 16-bit sample is exact in single precision, so the
// rounded double product is the float product.
void split_channels(const int16_t* window, float scale, int frames, float* left, float* right);
// Kernels::split_float_channels (shaping.cpp): the rounded double product of two floats is the
// float product.
void split_float_channels(const float* window, float scale, int frames, float* left,
                          float* right);

// Kernels::shape_spectrum (shaping.cpp): the planned pass up to the low-end ramp's end, then one
// loop per combination of the optional steps with the plan's pointers taken once.
void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right);

// Kernels::run_frame_loop (frame_loop.cpp): the per-frame work that does not depend on the
// previous frame (bass width, the envelopes' targets, the mixes, the output samples of frames the
// limiters leave alone) in loops over a chunk of frames; only the gains go frame by frame.
void run_frame_loop(ProcessorState& state, const BlockSettings& settings,
                    const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest);

// The kernel table's survey entries (survey.cpp). smooth_curve smooths many entries side by side,
// each adding its own terms in their order, so that their chains of dependent additions overlap.
void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count);
bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread, int top,
                  int bottom);

// Kernels::add_tap_pairs (filters.cpp): four taps a pass, added one after the other, to spare
// loads and stores.
void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out);

// Kernels::k_weighted_squares (filters.cpp): stereo with both channels' memory and sums in locals,
// so that the two independent recurrences overlap; mono by the readable loop.
void k_weighted_squares(const KWeighting& filter, KWeightingMemory* memory, const float* frames,
                        size_t count, int channels, double* sums);

}  // namespace zelmar::portable
