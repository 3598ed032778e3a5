// The filter loop of the true-peak meter and the band limit (add_tap_pairs in
// dsp/loudness/symmetric_filter.h) in vector lanes, written once for any instruction set. Included
// only by the per-instruction-set files (simd/avx2/filters.cpp, simd/avx512/filters.cpp), each of
// which supplies an `Isa` type, so that each gets its own copy compiled for its own instructions.
//
// Isa supplies, with L = Isa::kLanes: Floats (L floats); broadcast, load and store (any
// alignment), load_first and store_first of the first `count` < L floats only (the others neither
// read nor written: they may lie outside the arrays), add and mul.
#pragma once

#include <cstddef>


namespace zelmar::tap_pairs_lanes {

// Kernels::add_tap_pairs: L outputs per vector, four taps a pass, each output's terms added in the
// readable loop's order; the outputs after the last whole vector in a vector of their own.
template <class Isa>
void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  using Floats = typename Isa::Floats;
  const ptrdiff_t vector_end = first + (end - first) / Isa::kLanes * Isa::kLanes;
  const ptrdiff_t rest = end - vector_end;
  const auto load = [](const float* p) { return Isa::load(p); };
  const auto store = [](float* p, Floats x) { Isa::store(p, x); };
  const auto load_rest = [rest](const float* p) { return Isa::load_first(p, rest); };
  const auto store_rest = [rest](float* p, Floats x) { Isa::store_first(p, x, rest); };
  size_t j = 0;
  for (; j + 4 <= tap_count; j += 4) {
    // The pointers taken into locals: stores to `out` could otherwise change them, for all the
    // compiler knows, and it would load them again for every vector.
    const float* const t[8] = {pairs[2 * j],     pairs[2 * j + 1], pairs[2 * j + 2],
                               pairs[2 * j + 3], pairs[2 * j + 4], pairs[2 * j + 5],
                               pairs[2 * j + 6], pairs[2 * j + 7]};
    const Floats w0 = Isa::broadcast(taps[j]), w1 = Isa::broadcast(taps[j + 1]);
    const Floats w2 = Isa::broadcast(taps[j + 2]), w3 = Isa::broadcast(taps[j + 3]);
    const auto four_taps = [&](ptrdiff_t k, auto in, auto keep) {
      const auto term = [&](Floats weight, const float* before, const float* after) {
        return Isa::mul(weight, Isa::add(in(before + k), in(after + k)));
      };
      Floats sum = Isa::add(in(out + k), term(w0, t[0], t[1]));
      sum = Isa::add(sum, term(w1, t[2], t[3]));
      sum = Isa::add(sum, term(w2, t[4], t[5]));
      keep(out + k, Isa::add(sum, term(w3, t[6], t[7])));
    };
    for (ptrdiff_t k = first; k < vector_end; k += Isa::kLanes) four_taps(k, load, store);
    if (rest > 0) four_taps(vector_end, load_rest, store_rest);
  }
  for (; j < tap_count; ++j) {
    const float* const before = pairs[2 * j];
    const float* const after = pairs[2 * j + 1];
    const Floats weight = Isa::broadcast(taps[j]);
    const auto one_tap = [&](ptrdiff_t k, auto in, auto keep) {
      keep(out + k,
           Isa::add(in(out + k), Isa::mul(weight, Isa::add(in(before + k), in(after + k)))));
    };
    for (ptrdiff_t k = first; k < vector_end; k += Isa::kLanes) one_tap(k, load, store);
    if (rest > 0) one_tap(vector_end, load_rest, store_rest);
  }
}

}  // namespace zelmar::tap_pairs_lanes
