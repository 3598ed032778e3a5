// The avx2 level's kernels of the true-peak meter's and the band limit's filters (avx2.h): the
// loops of simd/tap_pairs_lanes.h and simd/turn_peaks_lanes.h on eight floats per vector; and the
// loudness meter's K-weighting, the two channels of stereo in one vector of two doubles.
#include <immintrin.h>

#include "simd/avx2/avx2.h"

#include "dsp/loudness/k_weighted_meter.h"
#include "simd/tap_pairs_lanes.h"
#include "simd/turn_peaks_lanes.h"

namespace zelmar::avx2 {
namespace {

// The lane type that the tap-pair and interval-peak loops are instantiated with: eight floats per
// __m256, with masked loads and stores for a tail shorter than eight.
struct EightFloats {
  using Floats = __m256;
  static constexpr ptrdiff_t kLanes = 8;
  static Floats broadcast(float x) { return _mm256_set1_ps(x); }
  static Floats load(const float* p) { return _mm256_loadu_ps(p); }
  static void store(float* p, Floats x) { _mm256_storeu_ps(p, x); }
  // Sets all-ones in the lanes below count by comparing count with the lane indices as signed
  // 32-bit integers: count 3 sets lanes 0 to 2, any count of 8 or more sets all of them, and zero
  // or less sets none.
  static __m256i first_lanes(ptrdiff_t count) {
    return _mm256_cmpgt_epi32(_mm256_set1_epi32(static_cast<int>(count)),
                              _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7));
  }
  // Lanes past count read as zero and their memory is not touched, so a tail can be loaded at the
  // very end of a buffer.
  static Floats load_first(const float* p, ptrdiff_t count) {
    return _mm256_maskload_ps(p, first_lanes(count));
  }
  // Only the first count floats are written, and the floats after them keep their values.
  static void store_first(float* p, Floats x, ptrdiff_t count) {
    _mm256_maskstore_ps(p, first_lanes(count), x);
  }
  static Floats add(Floats a, Floats b) { return _mm256_add_ps(a, b); }
  static Floats sub(Floats a, Floats b) { return _mm256_sub_ps(a, b); }
  static Floats mul(Floats a, Floats b) { return _mm256_mul_ps(a, b); }
  static Floats div(Floats a, Floats b) { return _mm256_div_ps(a, b); }
  static Floats max(Floats a, Floats b) { return _mm256_max_ps(a, b); }
  static Floats abs(Floats x) { return _mm256_andnot_ps(_mm256_set1_ps(-0.0f), x); }
  // Returns rise where at is at least highest and 0.0 elsewhere. The bit patterns are compared as
  // signed integers, which orders floats the same way only when both have their sign bit clear.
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

namespace zelmar::avx2 {

void k_weighted_squares(const KWeighting& filter, KWeightingMemory* memory, const float* frames,
                        size_t count, int channels, double* sums) {
  // Any channel count other than two goes to the scalar loop unchanged.
  if (channels != 2) {
    return zelmar::k_weighted_squares(filter, memory, frames, count, channels, sums);
  }
  // Lane 0 the left channel, lane 1 the right, each through the readable loop's operations.
  const Biquad& s = filter.shelf;
  const Biquad& p = filter.high_pass;
  const __m128d sb0 = _mm_set1_pd(s.b0), sb1 = _mm_set1_pd(s.b1), sb2 = _mm_set1_pd(s.b2);
  const __m128d sa1 = _mm_set1_pd(s.a1), sa2 = _mm_set1_pd(s.a2);
  const __m128d pb0 = _mm_set1_pd(p.b0), pb1 = _mm_set1_pd(p.b1), pb2 = _mm_set1_pd(p.b2);
  const __m128d pa1 = _mm_set1_pd(p.a1), pa2 = _mm_set1_pd(p.a2);
  // memory[0] and memory[1] hold the two channels' filter states, gathered here into lanes 0 and
  // 1.
  __m128d shelf_z1 = _mm_setr_pd(memory[0].shelf_z1, memory[1].shelf_z1);
  __m128d shelf_z2 = _mm_setr_pd(memory[0].shelf_z2, memory[1].shelf_z2);
  __m128d pass_z1 = _mm_setr_pd(memory[0].pass_z1, memory[1].pass_z1);
  __m128d pass_z2 = _mm_setr_pd(memory[0].pass_z2, memory[1].pass_z2);
  // sums holds two doubles, one per channel, and the squares are added to whatever is already
  // there.
  __m128d sum = _mm_loadu_pd(sums);
  for (size_t f = 0; f < count; ++f) {
    // Frames are interleaved, so frame f's left and right floats are the 64 bits starting at 2 *
    // f.
    const __m128i pair = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frames + 2 * f));
    const __m128d x = _mm_cvtps_pd(_mm_castsi128_ps(pair));
    // The shelf in transposed direct form: its output is b0 x + z1, then z1 is built from b1 x,
    // that output and the old z2, and z2 from b2 x and the output. The high pass below repeats
    // these steps on the shelf's output.
    const __m128d shelved = _mm_add_pd(_mm_mul_pd(sb0, x), shelf_z1);
    shelf_z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(sb1, x), _mm_mul_pd(sa1, shelved)), shelf_z2);
    shelf_z2 = _mm_sub_pd(_mm_mul_pd(sb2, x), _mm_mul_pd(sa2, shelved));
    const __m128d y = _mm_add_pd(_mm_mul_pd(pb0, shelved), pass_z1);
    pass_z1 = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(pb1, shelved), _mm_mul_pd(pa1, y)), pass_z2);
    pass_z2 = _mm_sub_pd(_mm_mul_pd(pb2, shelved), _mm_mul_pd(pa2, y));
    sum = _mm_add_pd(sum, _mm_mul_pd(y, y));
  }
  // Writes lane 0 of a state back to memory[0] and lane 1 to memory[1], through the member pointer
  // given as field.
  const auto store = [memory](__m128d lanes, double KWeightingMemory::*field) {
    _mm_storel_pd(&(memory[0].*field), lanes);
    _mm_storeh_pd(&(memory[1].*field), lanes);
  };
  store(shelf_z1, &KWeightingMemory::shelf_z1);
  store(shelf_z2, &KWeightingMemory::shelf_z2);
  store(pass_z1, &KWeightingMemory::pass_z1);
  store(pass_z2, &KWeightingMemory::pass_z2);
  _mm_storeu_pd(sums, sum);
}

}  // namespace zelmar::avx2
