// The split-array real FFT for AVX2: 4 double lanes, with their float halves in 128-bit
// registers. Compiled with -mavx2 but without FMA, so that no product is fused into a sum (see the
// root CMakeLists.txt).
#include "simd/avx2/avx2.h"

#include "dsp/fft/split_kernels.h"
#include "simd/avx2/lanes.h"

namespace zelmar {

void avx2::real_fft_points(float* data, int forward) {
  split_fft::Kernels<avx2::Avx2>::real_fft(data, forward);
}

}  // namespace zelmar
