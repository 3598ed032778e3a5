// The avx512 level's kernel of the true-peak meter's and the band limit's filters (avx512.h): the
// loop of simd/tap_pairs_lanes.h on sixteen floats per vector.
#include <immintrin.h>

#include "simd/avx512/avx512.h"
#include "simd/tap_pairs_lanes.h"

namespace zelmar::avx512 {
namespace {

struct SixteenFloats {
  using Floats = __m512;
  static constexpr ptrdiff_t kLanes = 16;
  static Floats broadcast(float x) { return _mm512_set1_ps(x); }
  static Floats load(const float* p) { return _mm512_loadu_ps(p); }
  static void store(float* p, Floats x) { _mm512_storeu_ps(p, x); }
  static Floats add(Floats a, Floats b) { return _mm512_add_ps(a, b); }
  static Floats mul(Floats a, Floats b) { return _mm512_mul_ps(a, b); }
};

}  // namespace

void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  tap_pairs_lanes::add_tap_pairs<SixteenFloats>(taps, tap_count, pairs, first, end, out);
}

}  // namespace zelmar::avx512
