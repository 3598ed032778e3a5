// Kernels::round_dithered_16 in lanes of 4 doubles: quantize() at the 16-bit scale with the grid
// test of dsp/quantize.cpp, each step the same double operation as the readable code's.
#include <immintrin.h>

#include "dsp/quantize.h"
#include "simd/avx2/avx2.h"

namespace zelmar::avx2 {

void round_dithered_16(const float* samples, const double* offsets, size_t count, int32_t* out) {
  const __m256d scale = _mm256_set1_pd(32768.0);
  const __m256d lowest = _mm256_set1_pd(-32768.0);
  const __m256d highest = _mm256_set1_pd(32767.0);
  const __m256d two_52 = _mm256_set1_pd(0x1p52);
  const __m256d half = _mm256_set1_pd(0.5);
  const __m256d sign = _mm256_set1_pd(-0.0);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const __m256d scaled = _mm256_mul_pd(_mm256_cvtps_pd(_mm_loadu_ps(samples + i)), scale);
    // On the grid: at most full scale, and a whole number (2^52 added and taken off again).
    const __m256d size = _mm256_andnot_pd(sign, scaled);
    const __m256d whole =
        _mm256_cmp_pd(_mm256_sub_pd(_mm256_add_pd(size, two_52), two_52), size, _CMP_EQ_OQ);
    const __m256d on_grid = _mm256_and_pd(_mm256_cmp_pd(size, scale, _CMP_LE_OQ), whole);
    const __m256d offset = _mm256_andnot_pd(on_grid, _mm256_loadu_pd(offsets + i));
    // Not-a-number as +0, the offset added, then clamped to -32768 .. 32767.
    const __m256d cleaned = _mm256_and_pd(scaled, _mm256_cmp_pd(scaled, scaled, _CMP_ORD_Q));
    __m256d sum = _mm256_add_pd(cleaned, offset);
    sum = _mm256_blendv_pd(sum, lowest, _mm256_cmp_pd(sum, lowest, _CMP_LT_OQ));
    sum = _mm256_blendv_pd(sum, highest, _mm256_cmp_pd(highest, sum, _CMP_LT_OQ));
    // A half away from zero, then truncated: well inside 32 bits.
    const __m256d rounded = _mm256_add_pd(sum, _mm256_or_pd(_mm256_and_pd(sum, sign), half));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), _mm256_cvttpd_epi32(rounded));
  }
  zelmar::round_dithered_16(samples + i, offsets + i, count - i, out + i);
}

}  // namespace zelmar::avx2
