// The avx2 level's kernels of the true-peak meter's and the band limit's filters (avx2.h): the
// loops of simd/tap_pairs_lanes.h and simd/turn_peaks_lanes.h on eight floats per vector.
#include <immintrin.h>

#include "simd/avx2/avx2.h"
#include "simd/tap_pairs_lanes.h"
#include "simd/turn_peaks_lanes.h"

namespace zelmar::avx2 {
namespace {

struct EightFloats {
  using Floats = __m256;
  static constexpr ptrdiff_t kLanes = 8;
  static Floats broadcast(float x) { return _mm256_set1_ps(x); }
  static Floats load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Floats x) { _mm256_storeu_ps(p, x); }
  static __m256i first_lanes(ptrdiff_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  static Floats load_first(const float* p, ptrdiff_t count) {
    return _mm256_maskload_ps(p, first_lanes(count));
  }
  static void store_first(float* p, Floats x, ptrdiff_t count) {
    _mm256_maskstore_ps(p, first_lanes(count), x);
  }
  static Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
  static Floats sub(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
  static Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
  static Floats div(Floats a, Floats b) { return _mm256_div_ps(a, b); }
  static Floats max(Floats a, Floats b) { return _mm256_max_ps(a, b); }
  static Floats abs(Floats x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
  static Floats rise_where_top(Floats rise, Floats at, Floats highest) {
    const __m256i below = _mm256_cmpgt_epi32(_mm256_castps_si256(highest), _mm256_castps_si256(at));
    return _mm256_andnot_ps(_mm256_castsi256_ps(below), rise);
  }
};

}  // namespace

void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  tap_pairs_lanes::add_tap_pairs<EightFloats>(taps, tap_count, pairs, first, end, out);
}

void raise_to_interval_peaks(const float* const* around, size_t count, float* out) {
  turn_peaks_lanes::raise_to_interval_peaks<EightFloats>(around, count, out);
}

}  // namespace zelmar::avx2
