// Kernels::draw_dither_offsets with the eight copies of the generator in the 64-bit lanes of one
// vector, eight offsets of each drawn at a time and turned so that each copy's come together, and
// Kernels::round_dithered_16 in lanes of 8 doubles: quantize() at the 16-bit scale with the grid
// test of dsp/quantize.cpp. The integer steps are exact and each double step is the same
// operation as the readable code's.
#include <cstddef>
#include <cstdint>

#include "dsp/quantize.h"
#include "simd/avx512/avx512.h"
#include "simd/avx512/lanes.h"  // the intrinsics, with GCC 12's false warnings about them quiet

namespace zelmar::avx512 {
namespace {

static_assert(kDitherLanes == 8);

// The generator's step on eight states (xorshift64).
inline __m512i step(__m512i state) {
  state = _mm512_xor_si512(state, _mm512_srli_epi64(state, 12));
  state = _mm512_xor_si512(state, _mm512_slli_epi64(state, 25));
  return _mm512_xor_si512(state, _mm512_srli_epi64(state, 27));
}

// The top 53 bits of the next number of each generator.
inline __m512i top_53_bits(__m512i& states) {
  states = step(states);
  const __m512i multiplier = _mm512_set1_epi64(0x2545F4914F6CDD1DLL);
  return _mm512_srli_epi64(_mm512_mullo_epi64(states, multiplier), 11);
}

// The next offset of each generator (Dither::next_by_difference): the two numbers' difference in
// 64-bit integers, below 2^53 in size and so exact as a double.
inline __m512d next_offsets(__m512i& states) {
  const __m512i first = top_53_bits(states);
  const __m512i difference = _mm512_sub_epi64(first, top_53_bits(states));
  return _mm512_mul_pd(_mm512_cvtepi64_pd(difference), _mm512_set1_pd(0x1p-53));
}

// Eight rows of eight generators' offsets turned into eight rows of one generator's eight
// offsets: pairs within 128 bits, then 128-bit quarters in two rounds.
inline void transpose(__m512d (&rows)[8]) {
  __m512d pairs[8];
  for (int r = 0; r < 8; r += 2) {
    pairs[r] = _mm512_unpacklo_pd(rows[r], rows[r + 1]);      // lanes 0, 2, 4, 6
    pairs[r + 1] = _mm512_unpackhi_pd(rows[r], rows[r + 1]);  // lanes 1, 3, 5, 7
  }
  // Quarters 0 and 2 (0x88) or 1 and 3 (0xDD) of each of two vectors.
  __m512d half[8];
  for (int r = 0; r < 8; r += 4) {
    half[r] = _mm512_shuffle_f64x2(pairs[r], pairs[r + 2], 0x88);      // lanes 0, 4
    half[r + 1] = _mm512_shuffle_f64x2(pairs[r], pairs[r + 2], 0xDD);  // lanes 2, 6
    half[r + 2] = _mm512_shuffle_f64x2(pairs[r + 1], pairs[r + 3], 0x88);  // lanes 1, 5
    half[r + 3] = _mm512_shuffle_f64x2(pairs[r + 1], pairs[r + 3], 0xDD);  // lanes 3, 7
  }
  rows[0] = _mm512_shuffle_f64x2(half[0], half[4], 0x88);
  rows[4] = _mm512_shuffle_f64x2(half[0], half[4], 0xDD);
  rows[2] = _mm512_shuffle_f64x2(half[1], half[5], 0x88);
  rows[6] = _mm512_shuffle_f64x2(half[1], half[5], 0xDD);
  rows[1] = _mm512_shuffle_f64x2(half[2], half[6], 0x88);
  rows[5] = _mm512_shuffle_f64x2(half[2], half[6], 0xDD);
  rows[3] = _mm512_shuffle_f64x2(half[3], half[7], 0x88);
  rows[7] = _mm512_shuffle_f64x2(half[3], half[7], 0xDD);
}

// Eight samples to 16 bits with their offsets, as dithered_16 and quantize round one: the grid
// test by adding and taking off 2^52, not-a-number as 0, the clamp, and a half of the sum's sign
// added before truncation toward zero.
inline __m256i dithered_16(__m256 samples, __m512d offsets) {
  const __m512d scale = _mm512_set1_pd(32768.0);
  const __m512d sign = _mm512_set1_pd(-0.0);
  const __m512d scaled = _mm512_mul_pd(_mm512_cvtps_pd(samples), scale);
  const __m512d size = _mm512_andnot_pd(sign, scaled);
  const __m512d whole = _mm512_sub_pd(_mm512_add_pd(size, _mm512_set1_pd(0x1p52)),
                                      _mm512_set1_pd(0x1p52));
  const __mmask8 on_grid = _mm512_cmp_pd_mask(size, scale, _CMP_LE_OQ) &
                           _mm512_cmp_pd_mask(whole, size, _CMP_EQ_OQ);
  const __mmask8 a_number = _mm512_cmp_pd_mask(scaled, scaled, _CMP_ORD_Q);
  __m512d value = _mm512_add_pd(_mm512_maskz_mov_pd(a_number, scaled),
                                _mm512_maskz_mov_pd(static_cast<__mmask8>(~on_grid), offsets));
  value = _mm512_min_pd(_mm512_max_pd(value, _mm512_set1_pd(-32768.0)),
                        _mm512_set1_pd(32767.0));
  value = _mm512_add_pd(value, _mm512_or_pd(_mm512_and_pd(value, sign), _mm512_set1_pd(0.5)));
  return _mm512_cvttpd_epi32(value);
}

}  // namespace

void draw_dither_offsets(Dither* lanes, size_t count, double* offsets, size_t stride) {
  alignas(64) uint64_t states[kDitherLanes];
  for (size_t lane = 0; lane < kDitherLanes; ++lane) states[lane] = lanes[lane].state();
  __m512i generators = _mm512_load_si512(states);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m512d rows[8];
    for (__m512d& row : rows) row = next_offsets(generators);
    transpose(rows);
    for (size_t lane = 0; lane < kDitherLanes; ++lane) {
      _mm512_storeu_pd(offsets + lane * stride + i, rows[lane]);
    }
  }
  _mm512_store_si512(states, generators);
  for (size_t lane = 0; lane < kDitherLanes; ++lane) lanes[lane] = Dither(states[lane]);
  zelmar::draw_dither_offsets(lanes, count - i, offsets + i, stride);
}

void round_dithered_16(const float* samples, const double* offsets, size_t count, int32_t* out) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i),
                        dithered_16(_mm256_loadu_ps(samples + i), _mm512_loadu_pd(offsets + i)));
  }
  zelmar::round_dithered_16(samples + i, offsets + i, count - i, out + i);
}

}  // namespace zelmar::avx512
