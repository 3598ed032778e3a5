// The AVX-512 F/DQ lanes that the kernels written once for any instruction set take as their `Isa`
// (dsp/fft/split_kernels.h, simd/shape_lanes.h, simd/smooth_lanes.h): 8 doubles, with their float
// halves in 256-bit registers. Included only by files compiled for those instructions.
#pragma once

// GCC 12 reports its own AVX-512 conversion intrinsics as reading an uninitialized value (they
// pass a deliberately undefined merge source that the full mask never reads).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wuninitialized"
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
#include <immintrin.h>

namespace zelmar::avx512 {

// Wide holds 8 doubles and Narrow holds their 8 floats in a 256-bit register, so widen and narrow
// map lane l to lane l.
struct Avx512 {
  using Wide = __m512d;
  using Narrow = __m256;
  static constexpr int kLanes = 8;

  static Wide widen(Narrow x) { return _mm512_cvtps_pd(x); }
  static Narrow narrow(Wide x) { return _mm512_cvtpd_ps(x); }
  static Wide add(Wide a, Wide b) { return _mm512_add_pd(a, b); }
  static Wide sub(Wide a, Wide b) { return _mm512_sub_pd(a, b); }
  static Wide mul(Wide a, Wide b) { return _mm512_mul_pd(a, b); }
  static Wide div(Wide a, Wide b) { return _mm512_div_pd(a, b); }
  static Narrow add(Narrow a, Narrow b) { return _mm256_add_ps(a, b); }
  static Narrow sub(Narrow a, Narrow b) { return _mm256_sub_ps(a, b); }
  static Narrow mul(Narrow a, Narrow b) { return _mm256_mul_ps(a, b); }
  static Wide broadcast(double x) { return _mm512_set1_pd(x); }
  static Narrow broadcast(float x) { return _mm256_set1_ps(x); }
  static Narrow load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Narrow x) { _mm256_storeu_ps(p, x); }
  // This is an aligned load, so p must be 64-byte aligned, unlike the unaligned float loads;
  // store_wide has the same rule.
  static Wide load_wide(const double* p) { return _mm512_load_pd(p); }

  static void store_wide(double* p, Wide x) { _mm512_store_pd(p, x); }

  // The smoothing's window picks (simd/smooth_lanes.h): lane l takes p[o[l]], o[l] < 16.
  using Offsets = __m512i;
  // The eight indices go to the lower half, and the upper eight indices are zero; gather_window's
  // cast drops the lanes those upper indices pick.
  static Offsets offsets(const int (&o)[8]) {
    return _mm512_zextsi256_si512(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(o)));
  }
  // Reads all of p[0..15] whatever the offsets are. For example, o[1] = 2 puts p[2], widened, in
  // lane 1.
  static Wide gather_window(const float* p, Offsets o) {
    return _mm512_cvtps_pd(_mm512_castps512_ps256(_mm512_permutexvar_ps(o, _mm512_loadu_ps(p))));
  }
  // Lanes with low <= x <= high take updated, and the rest take kept; a not-a-number x fails both
  // ordered tests and keeps kept.
  static Wide select_between(Wide x, Wide low, Wide high, Wide updated, Wide kept) {
    const __mmask8 inside =
        _mm512_cmp_pd_mask(x, low, _CMP_GE_OQ) & _mm512_cmp_pd_mask(x, high, _CMP_LE_OQ);
    return _mm512_mask_mov_pd(kept, inside, updated);
  }

  // Lane l gets x[7 - l].
  static Narrow reversed(Narrow x) {
    return _mm256_permutevar8x32_ps(x, _mm256_setr_epi32(7, 6, 5, 4, 3, 2, 1, 0));
  }

  // p[0..15] holds 8 (re, im) pairs. For example, re lane 3 is p[6] and im lane 3 is p[7]; the
  // permutes' upper eight indices are never used.
  static void load_pairs(const float* p, Narrow& re, Narrow& im) {
    const __m512 pairs = _mm512_loadu_ps(p);
    const __m512i even = _mm512_setr_epi32(0, 2, 4, 6, 8, 10, 12, 14, 0, 0, 0, 0, 0, 0, 0, 0);
    const __m512i odd = _mm512_setr_epi32(1, 3, 5, 7, 9, 11, 13, 15, 0, 0, 0, 0, 0, 0, 0, 0);
    re = _mm512_castps512_ps256(_mm512_permutexvar_ps(even, pairs));
    im = _mm512_castps512_ps256(_mm512_permutexvar_ps(odd, pairs));
  }

  // re fills positions 0..7 and im fills 8..15, and the order interleaves them: p[2l] = re[l] and
  // p[2l + 1] = im[l].
  static void store_pairs(float* p, Narrow re, Narrow im) {
    const __m512 parts = _mm512_insertf32x8(_mm512_castps256_ps512(re), im, 1);
    const __m512i order = _mm512_setr_epi32(0, 8, 1, 9, 2, 10, 3, 11, 4, 12, 5, 13, 6, 14, 7, 15);
    _mm512_storeu_ps(p, _mm512_permutexvar_ps(order, parts));
  }

  // 8 x 8 transpose: base[offsets[l] + q] = v[q][l].
  static void store_columns(const Narrow (&v)[8], float* base, const int (&offsets)[8]) {
    // Within each 128-bit half, rows are paired: t0 holds v0[0], v1[0], v0[1], v1[1] in its low
    // half and the same for elements 4 and 5 in its high half.
    const __m256 t0 = _mm256_unpacklo_ps(v[0], v[1]), t1 = _mm256_unpackhi_ps(v[0], v[1]);
    const __m256 t2 = _mm256_unpacklo_ps(v[2], v[3]), t3 = _mm256_unpackhi_ps(v[2], v[3]);
    const __m256 t4 = _mm256_unpacklo_ps(v[4], v[5]), t5 = _mm256_unpackhi_ps(v[4], v[5]);
    const __m256 t6 = _mm256_unpacklo_ps(v[6], v[7]), t7 = _mm256_unpackhi_ps(v[6], v[7]);
    // 0x44 takes the low two of each pair, so u0's low half is v0[0]..v3[0]; 0xEE takes the high
    // two, giving column 1.
    const __m256 u0 = _mm256_shuffle_ps(t0, t2, 0x44), u1 = _mm256_shuffle_ps(t0, t2, 0xEE);
    const __m256 u2 = _mm256_shuffle_ps(t1, t3, 0x44), u3 = _mm256_shuffle_ps(t1, t3, 0xEE);
    const __m256 u4 = _mm256_shuffle_ps(t4, t6, 0x44), u5 = _mm256_shuffle_ps(t4, t6, 0xEE);
    const __m256 u6 = _mm256_shuffle_ps(t5, t7, 0x44), u7 = _mm256_shuffle_ps(t5, t7, 0xEE);
    // 0x20 joins two low halves, so column 0 (v[0][0]..v[7][0]) goes to offsets[0]; 0x31 joins the
    // high halves, giving columns 4 to 7.
    _mm256_storeu_ps(base + offsets[0], _mm256_permute2f128_ps(u0, u4, 0x20));
    _mm256_storeu_ps(base + offsets[1], _mm256_permute2f128_ps(u1, u5, 0x20));
    _mm256_storeu_ps(base + offsets[2], _mm256_permute2f128_ps(u2, u6, 0x20));
    _mm256_storeu_ps(base + offsets[3], _mm256_permute2f128_ps(u3, u7, 0x20));
    _mm256_storeu_ps(base + offsets[4], _mm256_permute2f128_ps(u0, u4, 0x31));
    _mm256_storeu_ps(base + offsets[5], _mm256_permute2f128_ps(u1, u5, 0x31));
    _mm256_storeu_ps(base + offsets[6], _mm256_permute2f128_ps(u2, u6, 0x31));
    _mm256_storeu_ps(base + offsets[7], _mm256_permute2f128_ps(u3, u7, 0x31));
  }
};

}  // namespace zelmar::avx512
