// The dithered rounding to 16 bits with AVX2: the generators of four stretches in the 64-bit lanes
// of one vector (two vectors for the eight stretches), four offsets of each drawn at a time and
// turned so that each stretch's four come together, and four consecutive samples of a stretch
// rounded in double lanes. Every step is exact or the scalar code's own double operation.
#include <immintrin.h>

#include <cstddef>
#include <cstdint>

#include "dsp/quantize.h"
#include "simd/avx2/avx2.h"

namespace zelmar::avx2 {
namespace {

static_assert(kDitherLanes == 8 && kDitherStretchStep % 4 == 0);

// The generator's step on four states (xorshift64).
inline __m256i step(__m256i state) {
  state = _mm256_xor_si256(state, _mm256_srli_epi64(state, 12));
  state = _mm256_xor_si256(state, _mm256_slli_epi64(state, 25));
  return _mm256_xor_si256(state, _mm256_srli_epi64(state, 27));
}

// state x 0x2545F4914F6CDD1D mod 2^64 from 32 x 32-bit products: the low halves' full product,
// and the two cross products, whose low 32 bits alone reach the result's high half.
inline __m256i times_multiplier(__m256i state) {
  const __m256i low = _mm256_set1_epi64x(0x4F6CDD1D);
  const __m256i high = _mm256_set1_epi64x(0x2545F491);
  const __m256i cross = _mm256_add_epi64(_mm256_mul_epu32(_mm256_srli_epi64(state, 32), low),
                                         _mm256_mul_epu32(state, high));
  return _mm256_add_epi64(_mm256_mul_epu32(state, low), _mm256_slli_epi64(cross, 32));
}

// The top 53 bits of each generator's next number.
inline __m256i top_53_bits(__m256i& states) {
  states = step(states);
  return _mm256_srli_epi64(times_multiplier(states), 11);
}

// A 64-bit integer below 2^53 in size as a double, exactly: its high half as a signed 32-bit
// integer times 2^32, plus its low half put under the exponent of 2^52 and 2^52 taken off again.
inline __m256d to_double(__m256i integer) {
  const __m128i high = _mm256_castsi256_si128(
      _mm256_permutevar8x32_epi32(integer, _mm256_setr_epi32(1, 3, 5, 7, 1, 3, 5, 7)));
  const __m256d low = _mm256_castsi256_pd(
      _mm256_blend_epi32(integer, _mm256_set1_epi64x(0x4330000000000000), 0b10101010));
  return _mm256_add_pd(_mm256_mul_pd(_mm256_cvtepi32_pd(high), _mm256_set1_pd(0x1p32)),
                       _mm256_sub_pd(low, _mm256_set1_pd(0x1p52)));
}

// The next offset of each of four generators (Dither::next_by_difference): the two numbers'
// difference in 64-bit integers, below 2^53 in size and so exact as a double.
inline __m256d next_offsets(__m256i& states) {
  const __m256i first = top_53_bits(states);
  const __m256i difference = _mm256_sub_epi64(first, top_53_bits(states));
  return _mm256_mul_pd(to_double(difference), _mm256_set1_pd(0x1p-53));
}

// Four rows of four generators' offsets turned into four rows of one generator's four offsets.
inline void transpose(__m256d (&rows)[4]) {
  const __m256d low01 = _mm256_unpacklo_pd(rows[0], rows[1]);
  const __m256d high01 = _mm256_unpackhi_pd(rows[0], rows[1]);
  const __m256d low23 = _mm256_unpacklo_pd(rows[2], rows[3]);
  const __m256d high23 = _mm256_unpackhi_pd(rows[2], rows[3]);
  rows[0] = _mm256_permute2f128_pd(low01, low23, 0x20);
  rows[1] = _mm256_permute2f128_pd(high01, high23, 0x20);
  rows[2] = _mm256_permute2f128_pd(low01, low23, 0x31);
  rows[3] = _mm256_permute2f128_pd(high01, high23, 0x31);
}

// Four samples to 16 bits with their offsets, as dithered_16 and quantize round one: the grid
// test by adding and taking off 2^52, not-a-number as 0, the clamp, and a half of the sum's sign
// added before truncation toward zero.
inline __m128i dithered_16(__m128 samples, __m256d offsets) {
  const __m256d scale = _mm256_set1_pd(32768.0);
  const __m256d sign = _mm256_set1_pd(-0.0);
  const __m256d scaled = _mm256_mul_pd(_mm256_cvtps_pd(samples), scale);
  const __m256d size = _mm256_andnot_pd(sign, scaled);
  const __m256d whole = _mm256_sub_pd(_mm256_add_pd(size, _mm256_set1_pd(0x1p52)),
                                      _mm256_set1_pd(0x1p52));
  const __m256d on_grid = _mm256_and_pd(_mm256_cmp_pd(size, scale, _CMP_LE_OQ),
                                        _mm256_cmp_pd(whole, size, _CMP_EQ_OQ));
  const __m256d not_a_number = _mm256_cmp_pd(scaled, scaled, _CMP_UNORD_Q);
  __m256d value = _mm256_add_pd(_mm256_andnot_pd(not_a_number, scaled),
                                _mm256_andnot_pd(on_grid, offsets));
  value = _mm256_min_pd(_mm256_max_pd(value, _mm256_set1_pd(-32768.0)),
                        _mm256_set1_pd(32767.0));
  value = _mm256_add_pd(value, _mm256_or_pd(_mm256_and_pd(value, sign), _mm256_set1_pd(0.5)));
  return _mm256_cvttpd_epi32(value);
}

inline void store4(int16_t* out, __m128i integers) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(integers, integers));
}
inline void store4(int32_t* out, __m128i integers) {
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_slli_epi32(integers, 16));
}

template <typename Integer>
void stretches(const float* samples, size_t stretch, uint64_t* states, Integer* out) {
  __m256i groups[2] = {_mm256_loadu_si256(reinterpret_cast<const __m256i*>(states)),
                       _mm256_loadu_si256(reinterpret_cast<const __m256i*>(states + 4))};
  for (size_t i = 0; i < stretch; i += 4) {
    for (int group = 0; group < 2; ++group) {
      __m256d offsets[4];
      for (__m256d& row : offsets) row = next_offsets(groups[group]);
      transpose(offsets);
      for (int lane = 0; lane < 4; ++lane) {
        const size_t at = static_cast<size_t>(4 * group + lane) * stretch + i;
        store4(out + at, dithered_16(_mm_loadu_ps(samples + at), offsets[lane]));
      }
    }
  }
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(states), groups[0]);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(states + 4), groups[1]);
}

}  // namespace

void dither_stretches(const float* samples, size_t stretch, uint64_t* states, int16_t* out) {
  stretches(samples, stretch, states, out);
}

void dither_stretches_aligned(const float* samples, size_t stretch, uint64_t* states,
                              int32_t* out) {
  stretches(samples, stretch, states, out);
}

}  // namespace zelmar::avx2
