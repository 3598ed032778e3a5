// Kernels::draw_dither_offsets with the four copies of the generator in one vector of 64-bit lanes,
// and Kernels::round_dithered_16 in lanes of 4 doubles: quantize() at the 16-bit scale with the
// grid test of dsp/quantize.cpp. The integer steps are exact and each double step is the same
// operation as the readable code's.
#include <immintrin.h>

#include "dsp/quantize.h"
#include "simd/avx2/avx2.h"

namespace zelmar::avx2 {
namespace {

// The generator's step (xorshift64) in each lane.
inline __m256i step(__m256i state) {
  state = _mm256_xor_si256(state, _mm256_srli_epi64(state, 12));
  state = _mm256_xor_si256(state, _mm256_slli_epi64(state, 25));
  return _mm256_xor_si256(state, _mm256_srli_epi64(state, 27));
}

// The top 53 bits of state x 0x2545F4914F6CDD1D (mod 2^64), from 32-bit products: the low
// halves' full product plus the cross products shifted up.
inline __m256i top_53_bits(__m256i state) {
  const __m256i low = _mm256_set1_epi64x(0x4F6CDD1D);
  const __m256i high = _mm256_set1_epi64x(0x2545F491);
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(state, 32), low),
                                         _mm256_mul_epu32(state, high));
  const __m256i product =
      _mm256_add_epi64(_mm256_mul_epu32(state, low), _mm256_slli_epi64(cross, 32));
  return _mm256_srli_epi64(product, 11);
}

// Integers below 2^53 as doubles, exactly: the high 21 bits and the low 32 each placed in a
// double's mantissa, the two exponents' offsets taken off, then added.
inline __m256d to_double(__m256i value) {
  const __m256i high = _mm256_or_si256(_mm256_srli_epi64(value, 32),
                                       _mm256_set1_epi64x(0x4530000000000000));  // 2^84
  const __m256i low = _mm256_blend_epi32(value, _mm256_set1_epi64x(0x4330000000000000),
                                         0xAA);  // 2^52
  const __m256d high_part =
      _mm256_sub_pd(_mm256_castsi256_pd(high), _mm256_set1_pd(0x1p84 + 0x1p52));
  return _mm256_add_pd(high_part, _mm256_castsi256_pd(low));
}

}  // namespace

void draw_dither_offsets(Dither* lanes, size_t count, double* offsets, size_t stride) {
  // Vectors of four copies each: as many chains of steps for the processor to overlap.
  constexpr size_t kVectors = kDitherLanes / 4;
  static_assert(kDitherLanes % 4 == 0);
  alignas(32) uint64_t states[kDitherLanes];
  for (size_t lane = 0; lane < kDitherLanes; ++lane) states[lane] = lanes[lane].state();
  __m256i state[kVectors];
  for (size_t v = 0; v < kVectors; ++v) {
    state[v] = _mm256_load_si256(reinterpret_cast<const __m256i*>(states + 4 * v));
  }
  const __m256d unit = _mm256_set1_pd(0x1p-53);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m256d drawn[kVectors][4];  // drawn[v][k]: vector v's four lanes' offsets for sample i + k
    for (int k = 0; k < 4; ++k) {
      // The vectors' chains interleaved, so that the processor overlaps them.
#pragma GCC unroll 4
      for (size_t v = 0; v < kVectors; ++v) {
        state[v] = step(state[v]);
        const __m256d first = to_double(top_53_bits(state[v]));
        state[v] = step(state[v]);
        const __m256d second = to_double(top_53_bits(state[v]));
        // The difference of two exact integers below 2^53 is exact, and so is the scaling.
        drawn[v][k] = _mm256_mul_pd(_mm256_sub_pd(first, second), unit);
      }
    }
    for (size_t v = 0; v < kVectors; ++v) {
      // Sample-major to lane-major: a 4 x 4 transpose.
      const __m256d low01 = _mm256_unpacklo_pd(drawn[v][0], drawn[v][1]);
      const __m256d high01 = _mm256_unpackhi_pd(drawn[v][0], drawn[v][1]);
      const __m256d low23 = _mm256_unpacklo_pd(drawn[v][2], drawn[v][3]);
      const __m256d high23 = _mm256_unpackhi_pd(drawn[v][2], drawn[v][3]);
      double* row = offsets + 4 * v * stride + i;
      _mm256_storeu_pd(row, _mm256_permute2f128_pd(low01, low23, 0x20));
      _mm256_storeu_pd(row + stride, _mm256_permute2f128_pd(high01, high23, 0x20));
      _mm256_storeu_pd(row + 2 * stride, _mm256_permute2f128_pd(low01, low23, 0x31));
      _mm256_storeu_pd(row + 3 * stride, _mm256_permute2f128_pd(high01, high23, 0x31));
    }
  }
  for (size_t v = 0; v < kVectors; ++v) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(states + 4 * v), state[v]);
  }
  for (size_t lane = 0; lane < kDitherLanes; ++lane) lanes[lane] = Dither(states[lane]);
  zelmar::draw_dither_offsets(lanes, count - i, offsets + i, stride);
}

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
