// The avx512 level's kernels of the true-peak meter's and the band limit's filters (avx512.h):
// the loops of simd/tap_pairs_lanes.h and simd/turn_peaks_lanes.h on sixteen floats per vector.
#include <immintrin.h>

#include "simd/avx512/avx512.h"
#include "simd/tap_pairs_lanes.h"
#include "simd/turn_peaks_lanes.h"

namespace zelmar::avx512 {
namespace {

struct SixteenFloats {
  using Floats = __m512;
  static constexpr ptrdiff_t kLanes = 16;
  static Floats broadcast(float x) { return _mm512_set1_ps(x); }
  static Floats load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Floats x) { _mm512_storeu_ps(p, x); }
  static __mmask16 first_lanes(ptrdiff_t count) {
    return static_cast<__mmask16>((1u << static_cast<unsigned>(count)) - 1u);
  }
  static Floats load_first(const float* p, ptrdiff_t count) {
    return _mm512_maskz_loadu_ps(first_lanes(count), p);
  }
  static void store_first(float* p, Floats x, ptrdiff_t count) {
    _mm512_mask_storeu_ps(p, first_lanes(count), x);
  }
  static Floats add(Floats a, Floats b) { return _mm512_add_ps(a, b); }
  static Floats sub(Floats a, Floats b) { return _mm512_sub_ps(a, b); }
  static Floats mul(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
  static Floats div(Floats a, Floats b) { return _mm512_div_ps(a, b); }
  // All lanes through the zero-masking form: GCC 12 warns of the undefined source of the plain one.
  static Floats max(Floats a, Floats b) { return _mm512_maskz_max_ps(0xFFFF, a, b); }
  static Floats abs(Floats x) { return _mm512_andnot_ps(_mm512_set1_ps(-0.0f), x); }
  static Floats rise_where_top(Floats rise, Floats at, Floats highest) {
    const __mmask16 top =
        _mm512_cmpge_epi32_mask(_mm512_castps_si512(at), _mm512_castps_si512(highest));
    return _mm512_maskz_mov_ps(top, rise);
  }
};

}  // namespace

void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  tap_pairs_lanes::add_tap_pairs<SixteenFloats>(taps, tap_count, pairs, first, end, out);
}

void raise_to_interval_peaks(const float* const* around, size_t count, float* out) {
  turn_peaks_lanes::raise_to_interval_peaks<SixteenFloats>(around, count, out);
}

}  // namespace zelmar::avx512
