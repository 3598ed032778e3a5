// The kernel table of the avx2 level.
#include "simd/kernels.h"

#include "dsp/block/process_block.h"
#include "dsp/constants.h"
#include "dsp/fft/fft.h"
#include "simd/avx2/avx2.h"

namespace zelmar {

// Only a transform of TRANSFORM_POINTS points takes the vector kernel, and any other n goes to
// real_fft_reference.
void avx2::real_fft(float* data, int n, int forward) {
  if (n == TRANSFORM_POINTS) return real_fft_points(data, forward);
  real_fft_reference(data, n, forward);
}

// The table is filled in at compile time because of constinit, and its designated initializers
// must follow the member order of Kernels. shape_signal and finish_window take the shared planned
// functions rather than avx2 ones.
constinit const Kernels kAvx2Kernels = {
    .level = SimdLevel::avx2,
    .real_fft = avx2::real_fft,
    .shape_signal = shape_signal_planned,
    .finish_window = finish_window_planned,
    .shape_spectrum = avx2::shape_spectrum,
    .run_frame_loop = avx2::run_frame_loop,
    .scale_by_table = avx2::scale_by_table,
    .interleave_samples16 = avx2::interleave_samples16,
    .split_channels = avx2::split_channels,
    .split_float_channels = avx2::split_float_channels,
    .cross_fade = avx2::cross_fade,
    .cross_fade_floats = avx2::cross_fade_floats,
    .accumulate_magnitudes = avx2::accumulate_magnitudes,
    .smooth_curve = avx2::smooth_curve,
    .add_tap_pairs = avx2::add_tap_pairs,
    .raise_to_interval_peaks = avx2::raise_to_interval_peaks,
    .k_weighted_squares = avx2::k_weighted_squares,
    .draw_dither_offsets = avx2::draw_dither_offsets,
    .round_dithered_16 = avx2::round_dithered_16,
};

}  // namespace zelmar
