// The split-array real FFT for AVX-512 F/DQ: 8 double lanes, with their float halves in 256-bit
// registers. Compiled with -mavx512f -mavx512dq; -ffp-contract=off keeps every product apart from
// the sum it feeds (see the root CMakeLists.txt).
#include "simd/avx512/avx512.h"

#include "dsp/fft/split_kernels.h"
#include "simd/avx512/lanes.h"

namespace zelmar {

void avx512::real_fft_points(float* data, int forward) {
  split_fft::Kernels<avx512::Avx512>::real_fft(data, forward);
}

}  // namespace zelmar
