// The planned spectral shaping (shape_spectrum_range in dsp/block/shaping_planned.h) in vector
// lanes, written once for any instruction set. Included only by the per-instruction-set files
// (simd/avx2/block.cpp, simd/avx512/shaping.cpp), each of which supplies an `Isa` type, so that
// each gets its own copy compiled for its own instructions.
//
// Isa (simd/avx2/lanes.h, simd/avx512/lanes.h) supplies, with L = Isa::kLanes: Wide (L doubles),
// Narrow (L floats); widen, narrow (round to nearest); mul and div on Wide, mul on Narrow;
// load/store of L floats (any alignment) and load_wide of L doubles (aligned to L doubles: the
// plan's arrays start on 64 bytes and the vectors at multiples of L).
#pragma once

#include "dsp/block/plan.h"
#include "dsp/block/shaping_planned.h"
#include "dsp/constants.h"

namespace zelmar::shape_lanes {

// Elements begin .. end - 1 (multiples of L, from the low-end ramp's end on): each through the
// equalizer factor (kEqOn), the pre-emphasis (kWeighted) and the tilt, rounded after each, then
// split: the low band gets x h (a float product), the high band x g rounded.
template <class Isa, bool kEqOn, bool kWeighted>
void shape_range(const BlockPlan& t, int begin, int end, float* left, float* right,
                 float* low_left, float* low_right) {
  using Wide = typename Isa::Wide;
  for (int i = begin; i < end; i += Isa::kLanes) {
    Wide l = Isa::widen(Isa::load(left + i));
    Wide r = Isa::widen(Isa::load(right + i));
    if constexpr (kEqOn) {
      const Wide d = Isa::load_wide(t.eq_factor.data() + i);
      l = Isa::widen(Isa::narrow(Isa::mul(l, d)));
      r = Isa::widen(Isa::narrow(Isa::mul(r, d)));
    }
    if constexpr (kWeighted) {
      const Wide p = Isa::load_wide(t.pre_emphasis.data() + i);
      l = Isa::widen(Isa::narrow(Isa::div(l, p)));
      r = Isa::widen(Isa::narrow(Isa::div(r, p)));
    }
    const Wide tilt = Isa::load_wide(t.tilt.data() + i);
    const auto ls = Isa::narrow(Isa::div(l, tilt));
    const auto rs = Isa::narrow(Isa::div(r, tilt));
    const auto h = Isa::load(t.low_share.data() + i);
    Isa::store(low_left + i, Isa::mul(ls, h));
    Isa::store(low_right + i, Isa::mul(rs, h));
    const Wide g = Isa::load_wide(t.high_share.data() + i);
    Isa::store(left + i, Isa::narrow(Isa::mul(Isa::widen(ls), g)));
    Isa::store(right + i, Isa::narrow(Isa::mul(Isa::widen(rs), g)));
  }
}

// Kernels::shape_spectrum: the elements below the low-end ramp's end take the readable code (the
// ramp multiplies only there), the vectors start at the next multiple of L from it.
template <class Isa>
void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right) {
  constexpr int L = Isa::kLanes;
  static_assert(BLOCK_FRAMES % L == 0, "vectors tile the spectrum");
  const int vector_begin = (plan.ramp_end + L - 1) / L * L;
  shape_spectrum_range(plan, 0, vector_begin, left, right, low_left, low_right);
  with_optional_steps(plan, [&](auto eq_on, auto weighted) {
    shape_range<Isa, decltype(eq_on)::value, decltype(weighted)::value>(
        plan, vector_begin, BLOCK_FRAMES, left, right, low_left, low_right);
  });
}

}  // namespace zelmar::shape_lanes
