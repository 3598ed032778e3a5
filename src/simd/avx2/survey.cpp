// The survey's loops with AVX2 (4 doubles per vector), compiled with -mavx2 and without FMA. The
// arithmetic of every entry is the readable code's (dsp/eq_survey/survey.cpp), in the same order;
// square roots and quotients in double-precision lanes are correctly rounded as the scalar ones are.
#include <immintrin.h>

#include "dsp/eq_survey/survey.h"
#include "simd/avx2/avx2.h"
#include "simd/avx2/lanes.h"
#include "simd/smooth_lanes.h"

namespace zelmar::avx2 {
namespace {

// |bin| of four bins whose (re, im) pairs lie at p[0..7]; lanes in bin order.
inline __m256d magnitudes(const float* p) {
  const __m256d first = _mm256_cvtps_pd(_mm_loadu_ps(p));       // re0 im0 re1 im1
  const __m256d second = _mm256_cvtps_pd(_mm_loadu_ps(p + 4));  // re2 im2 re3 im3
  const __m256d re = _mm256_unpacklo_pd(first, second);         // re0 re2 re1 re3
  const __m256d im = _mm256_unpackhi_pd(first, second);
  const __m256d sum = _mm256_add_pd(_mm256_mul_pd(im, im), _mm256_mul_pd(re, re));
  return _mm256_permute4x64_pd(_mm256_sqrt_pd(sum), _MM_SHUFFLE(3, 1, 2, 0));
}

}  // namespace

// accumulate_magnitudes (survey.h) for a frame_count that is a multiple of 8.
void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count) {
  const __m256i evens = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  const __m256d left_weight = _mm256_set1_pd(SURVEY_LEFT_WEIGHT);
  const __m256d right_half = _mm256_set1_pd(SURVEY_RIGHT_SHARE);
  for (int k = 0; k < frame_count; k += 8) {
    const __m256d l = magnitudes(left + k);
    const __m256d r = magnitudes(right + k);
    const __m256 entries = _mm256_loadu_ps(eq_curve + k);
    const __m256 split = _mm256_permutevar8x32_ps(entries, evens);  // even entries first
    const __m256d old = _mm256_cvtps_pd(_mm256_castps256_ps128(split));
    const __m256d sum = _mm256_add_pd(
        _mm256_add_pd(_mm256_mul_pd(_mm256_mul_pd(r, left_weight), right_half), old),
        _mm256_mul_pd(l, left_weight));
    // Put the new even entries back between the untouched odd ones.
    const __m256 updated = _mm256_insertf128_ps(split, _mm256_cvtpd_ps(sum), 0);
    const __m256i back = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
    _mm256_storeu_ps(eq_curve + k, _mm256_permutevar8x32_ps(updated, back));
  }
}

// smooth_curve (survey.h): 32 entries side by side.
bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread, int top,
                  int bottom) {
  return smooth_lanes::smooth_curve<Avx2, 8>(averaged, eq_curve, frame_count, spread, top, bottom);
}

}  // namespace zelmar::avx2

