// The filter loop of the true-peak meter and the band limit (add_tap_pairs in
// dsp/loudness/symmetric_filter.h) in vector lanes, written once for any instruction set. Included
// only by the per-instruction-set files (simd/avx2/filters.cpp, simd/avx512/filters.cpp), each of
// which supplies an `Isa` type, so that each gets its own copy compiled for its own instructions.
//
// Isa supplies, with L = Isa::kLanes: Floats (L floats); broadcast, load and store (any
// alignment), add and mul.
#pragma once

#include <cstddef>

#include "simd/portable/portable.h"

namespace zelmar::tap_pairs_lanes {

// Kernels::add_tap_pairs: L outputs per vector, four taps a pass, each output's terms added in the
// readable loop's order; the outputs after the last whole vector by the portable loop.
template <class Isa>
void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  using Floats = typename Isa::Floats;
  const ptrdiff_t vector_end = first + (end - first) / Isa::kLanes * Isa::kLanes;
  const auto term = [](Floats weight, const float* before, const float* after, ptrdiff_t k) {
    return Isa::mul(weight, Isa::add(Isa::load(before + k), Isa::load(after + k)));
  };
  size_t j = 0;
  for (; j + 4 <= tap_count; j += 4) {
    // The pointers taken into locals: stores to `out` could otherwise change them, for all the
    // compiler knows, and it would load them again for every vector.
    const float* const t[8] = {pairs[2 * j],     pairs[2 * j + 1], pairs[2 * j + 2],
                               pairs[2 * j + 3], pairs[2 * j + 4], pairs[2 * j + 5],
                               pairs[2 * j + 6], pairs[2 * j + 7]};
    const Floats w0 = Isa::broadcast(taps[j]), w1 = Isa::broadcast(taps[j + 1]);
    const Floats w2 = Isa::broadcast(taps[j + 2]), w3 = Isa::broadcast(taps[j + 3]);
    for (ptrdiff_t k = first; k < vector_end; k += Isa::kLanes) {
      Floats sum = Isa::add(Isa::load(out + k), term(w0, t[0], t[1], k));
      sum = Isa::add(sum, term(w1, t[2], t[3], k));
      sum = Isa::add(sum, term(w2, t[4], t[5], k));
      Isa::store(out + k, Isa::add(sum, term(w3, t[6], t[7], k)));
    }
  }
  for (; j < tap_count; ++j) {
    const float* before = pairs[2 * j];
    const float* after = pairs[2 * j + 1];
    const Floats weight = Isa::broadcast(taps[j]);
    for (ptrdiff_t k = first; k < vector_end; k += Isa::kLanes) {
      Isa::store(out + k, Isa::add(Isa::load(out + k), term(weight, before, after, k)));
    }
  }
  portable::add_tap_pairs(taps, tap_count, pairs, vector_end, end, out);
}

}  // namespace zelmar::tap_pairs_lanes
