// The survey's curve smoothing (smooth_curve_range in dsp/eq_survey/survey.h) with many entries
// side by side in vector lanes, written once for any instruction set. Included only by the
// per-instruction-set files (simd/avx2/survey.cpp, simd/avx512/survey.cpp), each of which supplies
// an `Isa` type (simd/avx2/lanes.h, simd/avx512/lanes.h), so that each gets its own copy compiled
// for its own instructions.
//
// Each lane adds its own entry's terms in their order, with the readable code's arithmetic:
// quotients in double-precision lanes are correctly rounded as the scalar ones are.
//
// Isa supplies, with L = Isa::kLanes, besides the transform's operations: Offsets, made by
// offsets(int[L]) from values below 2L; gather_window(p, offsets): lane l is p[offsets[l]],
// widened (it may read p[0 .. 2L - 1]); select_between(x, low, high, updated, kept): the lanes of
// `updated` where low <= x <= high, those of `kept` elsewhere; div on Wide; store_wide of L doubles
// (aligned to L doubles).
#pragma once

#include <algorithm>
#include <new>
#include <vector>

#include "dsp/eq_survey/survey.h"

namespace zelmar::smooth_lanes {

// Kernels::smooth_curve: kVectors x L entries side by side, so that their chains of rounded sums
// overlap; a group whose loads would leave the padded copy takes the readable code.
template <class Isa, int kVectors>
bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread, int top,
                  int bottom) {
  using Wide = typename Isa::Wide;
  constexpr int L = Isa::kLanes;
  constexpr int kGroup = L * kVectors;  // entries smoothed side by side
  // Zero entries on both sides of the compact copy. Where an entry's window reaches past the
  // curve's end, its first term moves by about (1 + spread) / 2 per step of k, so the terms of one
  // group spread over that many times its k range (2 kGroup) more.
  constexpr int kPad = 4 * kGroup;
  static_assert(kPad >= 2 * L, "a window load stays inside the padding");

  // One vector of L entries k, k - 2, ..., k - 2 (L - 1) in a group: term m of lane i reads the
  // compact entry centre[i] - m, valid for first[i] <= m <= last[i].
  struct LaneSet {
    int base;  // smallest centre of the active lanes
    typename Isa::Offsets offset;  // centre[i] - base
    Wide span;
    Wide first;
    Wide last;
    Wide sum;  // the entries' running values (single-precision values)
  };

  const int entries = frame_count / 2;
  // Even entries of the averaged curve side by side, with zero padding for the vector loads.
  std::vector<float> compact;
  try {
    compact.assign(entries + 2 * kPad, 0.0f);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int e = 0; e < entries; ++e) compact[kPad + e] = averaged[2 * e];
  const float* centre0 = compact.data() + kPad;

  int k_top = top;
  for (; k_top - 2 * (kGroup - 1) >= bottom; k_top -= 2 * kGroup) {
    LaneSet sets[kVectors];
    int m_begin = frame_count;
    int m_end = -1;
    bool fits = true;
    for (int v = 0; v < kVectors; ++v) {
      int centre[L], first[L], last[L], span[L], offset[L];
      alignas(64) double span_lanes[L], first_lanes[L], last_lanes[L];
      int base = frame_count;
      for (int i = 0; i < L; ++i) {
        const int k = k_top - 2 * (L * v + i);
        span[i] = smoothing_span(k, spread);
        centre[i] = (k + span[i]) / 2;
        first[i] = std::max(0, (k + span[i] - frame_count) / 2 + 1);
        last[i] = std::min(span[i] - 1, centre[i]);
        if (span[i] <= 0) last[i] = -1;
        if (first[i] <= last[i]) {
          base = std::min(base, centre[i]);
          m_begin = std::min(m_begin, first[i]);
          m_end = std::max(m_end, last[i]);
        }
      }
      for (int i = 0; i < L; ++i) {
        offset[i] = first[i] <= last[i] ? centre[i] - base : 0;
        if (offset[i] >= 2 * L) {
          fits = false;
          offset[i] = 0;
        }
        span_lanes[i] = span[i];
        first_lanes[i] = first[i];
        last_lanes[i] = last[i];
      }
      sets[v].base = base;
      sets[v].offset = Isa::offsets(offset);
      sets[v].span = Isa::load_wide(span_lanes);
      sets[v].first = Isa::load_wide(first_lanes);
      sets[v].last = Isa::load_wide(last_lanes);
      sets[v].sum = Isa::broadcast(0.0);
    }
    // Every load must stay inside the padded copy; otherwise this group takes the readable code.
    for (int v = 0; v < kVectors && fits && m_begin <= m_end; ++v) {
      if (sets[v].base == frame_count) continue;
      if (sets[v].base - m_end < -kPad || sets[v].base - m_begin + 2 * L > entries + kPad) {
        fits = false;
      }
    }
    if (!fits) {
      for (int j = 0; j < kGroup; ++j) {
        smooth_entry(averaged, eq_curve, frame_count, k_top - 2 * j, spread);
      }
      continue;
    }
    const Wide half = Isa::broadcast(0.5);
    for (int m = m_begin; m <= m_end; ++m) {
      const Wide term_index = Isa::broadcast(static_cast<double>(m));
      for (LaneSet& s : sets) {
        if (s.base == frame_count) continue;  // no lane of this vector has a term
        const Wide value = Isa::gather_window(centre0 + s.base - m, s.offset);
        const Wide term = Isa::mul(Isa::div(value, s.span), half);
        const Wide added = Isa::widen(Isa::narrow(Isa::add(s.sum, term)));
        s.sum = Isa::select_between(term_index, s.first, s.last, added, s.sum);
      }
    }
    for (int v = 0; v < kVectors; ++v) {
      alignas(64) double sums[L];
      Isa::store_wide(sums, sets[v].sum);
      for (int i = 0; i < L; ++i) eq_curve[k_top - 2 * (L * v + i)] = static_cast<float>(sums[i]);
    }
  }
  for (int k = k_top; k >= bottom; k -= 2) smooth_entry(averaged, eq_curve, frame_count, k, spread);
  return true;
}

}  // namespace zelmar::smooth_lanes
