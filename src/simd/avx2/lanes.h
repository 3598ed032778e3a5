// The AVX2 lanes that the kernels written once for any instruction set take as their `Isa`
// (dsp/fft/split_kernels.h, simd/shape_lanes.h, simd/smooth_lanes.h): 4 doubles, with their float
// halves in 128-bit registers. Included only by files compiled with -mavx2 and without FMA.
#pragma once

#include <immintrin.h>

namespace zelmar::avx2 {

struct Avx2 {
  using Wide = __m256d;
  using Narrow = __m128;
  static constexpr int kLanes = 4;

  static Wide widen(Narrow x) { return _mm256_cvtps_pd(x); }
  static Narrow narrow(Wide x) { return _mm256_cvtpd_ps(x); }
  static Wide add(Wide a, Wide b) { return _mm256_add_pd(a, b); }
  static Wide sub(Wide a, Wide b) { return _mm256_sub_pd(a, b); }
  static Wide mul(Wide a, Wide b) { return _mm256_mul_pd(a, b); }
  static Wide div(Wide a, Wide b) { return _mm256_div_pd(a, b); }
  static Narrow add(Narrow a, Narrow b) { return _mm_add_ps(a, b); }
  static Narrow sub(Narrow a, Narrow b) { return _mm_sub_ps(a, b); }
  static Narrow mul(Narrow a, Narrow b) { return _mm_mul_ps(a, b); }
  static Wide broadcast(double x) { return _mm256_set1_pd(x); }
  static Narrow broadcast(float x) { return _mm_set1_ps(x); }
  static Narrow load(const float* p) { return _mm_loadu_ps(p); }
  static void store(float* p, Narrow x) { _mm_storeu_ps(p, x); }
  static Wide load_wide(const double* p) { return _mm256_load_pd(p); }
  static void store_wide(double* p, Wide x) { _mm256_store_pd(p, x); }

  // The smoothing's window picks (simd/smooth_lanes.h): lane l takes p[o[l]], o[l] < 8.
  using Offsets = __m256i;
  static Offsets offsets(const int (&o)[4]) {
    return _mm256_setr_epi32(o[0], o[1], o[2], o[3], 0, 0, 0, 0);
  }
  static Wide gather_window(const float* p, Offsets o) {
    const __m256 picked = _mm256_permutevar8x32_ps(_mm256_loadu_ps(p), o);
    return _mm256_cvtps_pd(_mm256_castps256_ps128(picked));
  }
  static Wide select_between(Wide x, Wide low, Wide high, Wide updated, Wide kept) {
    const Wide inside =
        _mm256_and_pd(_mm256_cmp_pd(x, low, _CMP_GE_OQ), _mm256_cmp_pd(x, high, _CMP_LE_OQ));
    return _mm256_blendv_pd(kept, updated, inside);
  }
  static Narrow reversed(Narrow x) { return _mm_shuffle_ps(x, x, _MM_SHUFFLE(0, 1, 2, 3)); }

  static void load_pairs(const float* p, Narrow& re, Narrow& im) {
    const __m128 a = _mm_loadu_ps(p);
    const __m128 b = _mm_loadu_ps(p + 4);
    re = _mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0));
    im = _mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1));
  }

  static void store_pairs(float* p, Narrow re, Narrow im) {
    _mm_storeu_ps(p, _mm_unpacklo_ps(re, im));
    _mm_storeu_ps(p + 4, _mm_unpackhi_ps(re, im));
  }

  // base[offsets[l] + q] = v[q][l]: two 4 x 4 transposes, for q < 4 and q >= 4.
  static void store_columns(const Narrow (&v)[8], float* base, const int (&offsets)[4]) {
    for (int half = 0; half < 8; half += 4) {
      __m128 r0 = v[half], r1 = v[half + 1], r2 = v[half + 2], r3 = v[half + 3];
      _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
      _mm_storeu_ps(base + offsets[0] + half, r0);
      _mm_storeu_ps(base + offsets[1] + half, r1);
      _mm_storeu_ps(base + offsets[2] + half, r2);
      _mm_storeu_ps(base + offsets[3] + half, r3);
    }
  }
};

}  // namespace zelmar::avx2
