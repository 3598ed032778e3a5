// The true-peak meter's last step (raise_to_interval_peaks in dsp/loudness/oversampled_peaks.h)
// in vector lanes, written once for any instruction set. Included only by the per-instruction-set
// files (simd/avx2/filters.cpp, simd/avx512/filters.cpp), each of which supplies an `Isa` type, so
// that each gets its own copy compiled for its own instructions.
//
// Isa supplies, with L = Isa::kLanes: Floats (L floats); broadcast, load and store (any
// alignment), load_first and store_first of the first `count` < L floats only (the others neither
// read nor written), add, sub, mul, div, max (of two numbers, either when equal), abs, and
// rise_where_top(rise, at, highest): rise where at's bits are no lower than highest's (both
// magnitudes, which order as their bits do), 0 elsewhere.
#pragma once

#include <cstddef>

namespace zelmar::turn_peaks_lanes {

// Kernels::raise_to_interval_peaks: L frames per vector, each point's peak worked out as the
// readable loop does, operation for operation.
template <class Isa>
void raise_to_interval_peaks(const float* const* around, size_t count, float* out) {
  using Floats = typename Isa::Floats;
  const auto whole = static_cast<ptrdiff_t>(count) / Isa::kLanes * Isa::kLanes;
  const ptrdiff_t rest = static_cast<ptrdiff_t>(count) - whole;
  const Floats eight = Isa::broadcast(8.0f);
  const Floats least_divisor = Isa::broadcast(1e-30f);
  const auto frames = [&](ptrdiff_t k, auto in, auto keep) {
    Floats magnitude[10];
    for (int p = 0; p < 10; ++p) magnitude[p] = Isa::abs(in(around[p] + k));
    const auto peak_at = [&](int p) {
      const Floats b = magnitude[p - 1], a = magnitude[p], c = magnitude[p + 1];
      const Floats bend = Isa::add(Isa::sub(a, b), Isa::sub(a, c));
      const Floats slope = Isa::sub(c, b);
      const Floats rise =
          Isa::div(Isa::mul(slope, slope), Isa::max(Isa::mul(eight, bend), least_divisor));
      return Isa::add(a, Isa::rise_where_top(rise, a, Isa::max(b, c)));
    };
    const Floats first =
        Isa::max(Isa::max(peak_at(1), peak_at(2)), Isa::max(peak_at(3), peak_at(4)));
    const Floats second =
        Isa::max(Isa::max(peak_at(5), peak_at(6)), Isa::max(peak_at(7), peak_at(8)));
    keep(out + k, Isa::max(in(out + k), Isa::max(first, second)));
  };
  const auto load = [](const float* p) { return Isa::load(p); };
  const auto store = [](float* p, Floats x) { Isa::store(p, x); };
  for (ptrdiff_t k = 0; k < whole; k += Isa::kLanes) frames(k, load, store);
  if (rest > 0) {
    frames(whole, [rest](const float* p) { return Isa::load_first(p, rest); },
           [rest](float* p, Floats x) { Isa::store_first(p, x, rest); });
  }
}

}  // namespace zelmar::turn_peaks_lanes
