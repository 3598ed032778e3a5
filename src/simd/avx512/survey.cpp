// The survey's loops for AVX-512 F/DQ in 8 double lanes: their square roots and quotients are the
// costly part, and a 512-bit one takes no longer than a 256-bit one where the unit is that wide.
// The arithmetic of every entry is the readable code's (dsp/eq_survey/survey.cpp), in the same
// order.
#include "simd/avx512/avx512.h"

#include "dsp/eq_survey/survey.h"
#include "simd/avx2/avx2.h"
#include "simd/avx512/lanes.h"
#include "simd/smooth_lanes.h"

namespace zelmar {
namespace {

using avx512::Avx512;

// |bin| of eight bins whose (re, im) pairs lie at p[0..15]; lanes in bin order.
inline __m512d magnitudes(const float* p) {
  Avx512::Narrow re;
  Avx512::Narrow im;
  Avx512::load_pairs(p, re, im);
  const __m512d re_wide = Avx512::widen(re);
  const __m512d im_wide = Avx512::widen(im);
  return _mm512_sqrt_pd(_mm512_add_pd(_mm512_mul_pd(im_wide, im_wide),
                                      _mm512_mul_pd(re_wide, re_wide)));
}

}  // namespace

// accumulate_magnitudes (survey.h): 16 entries (8 even ones) per step, the last 8 of a
// frame_count that is an odd multiple of 8 by the AVX2 kernel.
void avx512::accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                                   int frame_count) {
  const __m512d left_weight = _mm512_set1_pd(SURVEY_LEFT_WEIGHT);
  const __m512d right_half = _mm512_set1_pd(SURVEY_RIGHT_SHARE);
  // The even entries to the lower half, and back between the untouched odd ones.
  const __m512i evens = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 1, 3, 5, 7, 9, 11, 13, 15);
  const __m512i back = _mm512_setr_epi32(0, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7, 0);
  const int whole = frame_count / 16 * 16;
  for (int k = 0; k < whole; k += 16) {
    const __m512d l = magnitudes(left + k);
    const __m512d r = magnitudes(right + k);
    const __m512 entries = _mm512_loadu_ps(eq_curve + k);
    const __m512d old =
        _mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_permutexvar_ps(evens, entries)));
    const __m512d sum = _mm512_add_pd(
        _mm512_add_pd(_mm512_mul_pd(_mm512_mul_pd(r, left_weight), right_half), old),
        _mm512_mul_pd(l, left_weight));
    const __m512 updated = _mm512_castps256_ps512(_mm512_cvtpd_ps(sum));
    _mm512_storeu_ps(eq_curve + k, _mm512_mask_permutexvar_ps(entries, 0x5555, back, updated));
  }
  if (whole < frame_count) {
    avx2::accumulate_magnitudes(left + whole, right + whole, eq_curve + whole,
                                frame_count - whole);
  }
}

bool avx512::smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread,
                          int top, int bottom) {
  return smooth_lanes::smooth_curve<avx512::Avx512, 8>(averaged, eq_curve, frame_count, spread,
                                                       top, bottom);
}

}  // namespace zelmar
