// The avx2 level's kernel of the true-peak meter's and the band limit's filters (avx2.h): the loop
// of simd/tap_pairs_lanes.h on eight floats per vector.
#include <immintrin.h>

#include "simd/avx2/avx2.h"
#include "simd/tap_pairs_lanes.h"

namespace zelmar::avx2 {
namespace {

struct EightFloats {
  using Floats = __m256;
  static constexpr ptrdiff_t kLanes = 8;
  static Floats broadcast(float x) { return _mm256_set1_ps(x); }
  static Floats load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Floats x) { _mm256_storeu_ps(p, x); }
  static Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
  static Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
};

}  // namespace

void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  tap_pairs_lanes::add_tap_pairs<EightFloats>(taps, tap_count, pairs, first, end, out);
}

}  // namespace zelmar::avx2
