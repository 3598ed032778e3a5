// The kernel table of the avx512 level: the AVX-512 transform, shaping, survey and filter loops
// and dithered rounding, and the AVX2 kernels for the rest.
#include "simd/kernels.h"

#include "dsp/constants.h"
#include "dsp/fft/fft.h"
#include "simd/avx512/avx512.h"

namespace zelmar {

void avx512::real_fft(float* data, int n, int forward) {
  if (n == TRANSFORM_POINTS) return real_fft_points(data, forward);
  real_fft_reference(data, n, forward);
}

// Filled during static initialization from the AVX2 table, which is constant-initialized and so
// ready before this runs; this file is compiled without the instruction set's flags.
const Kernels kAvx512Kernels = [] {
  Kernels kernels = kAvx2Kernels;
  kernels.level = SimdLevel::avx512;
  kernels.real_fft = avx512::real_fft;
  kernels.shape_spectrum = avx512::shape_spectrum;
  kernels.accumulate_magnitudes = avx512::accumulate_magnitudes;
  kernels.smooth_curve = avx512::smooth_curve;
  kernels.add_tap_pairs = avx512::add_tap_pairs;
  kernels.raise_to_interval_peaks = avx512::raise_to_interval_peaks;
  kernels.draw_dither_offsets = avx512::draw_dither_offsets;
  kernels.round_dithered_16 = avx512::round_dithered_16;
  return kernels;
}();

}  // namespace zelmar
