// The portable level's survey kernels (portable.h); each gives the same bits as the readable
// loop it stands for (dsp/eq_survey/survey.h), entry by entry.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "dsp/eq_survey/survey.h"
#include "dsp/precision.h"
#include "simd/portable/portable.h"

namespace zelmar::portable {
namespace {

// Entries smoothed side by side: enough independent chains to keep the divider busy.
constexpr int kGroup = 32;
// Steps whose terms are formed ahead of the sums; the terms of a group fit the first-level cache.
constexpr int kBlock = 64;

}  // namespace

void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count) {
  for (int k = 0; k < frame_count - 1; k += 2) {
    const double lr = wide(left[k]), li = wide(left[k + 1]);
    const double rr = wide(right[k]), ri = wide(right[k + 1]);
    const double l = std::sqrt(li * li + lr * lr);
    const double r = std::sqrt(ri * ri + rr * rr);
    eq_curve[k] = to_single(((r * SURVEY_LEFT_WEIGHT) * SURVEY_RIGHT_SHARE + wide(eq_curve[k])) +
                            l * SURVEY_LEFT_WEIGHT);
  }
}

bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread, int top,
                  int bottom) {
  const int last_index = frame_count - 2;  // largest even index inside the array
  // The even entries from the last one down, so that each lane's terms lie side by side.
  std::vector<float> descending;
  try {
    descending.resize(frame_count / 2);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (int j = 0; j < frame_count / 2; ++j) descending[j] = averaged[last_index - 2 * j];
  for (int group_top = top; group_top >= bottom; group_top -= 2 * kGroup) {
    const int lanes = std::min(kGroup, (group_top - bottom) / 2 + 1);
    // Lane i smooths entry k = group_top - 2i: terms l = k + h, k + h - 2, ..., k - h + 2 inside the
    // array, the first of them at first[i], count[i] of them, each averaged[l] / h x 0.5; term t
    // (from 0) reads averaged[first[i] - 2t].
    int first[kGroup];
    int count[kGroup];
    double span[kGroup];
    double sum[kGroup];  // the entry's running value (a single-precision value)
    double terms[kBlock][kGroup];
    int most = 0;
    for (int i = 0; i < kGroup; ++i) {
      const int k = group_top - 2 * i;  // lanes past the bottom entry stay empty
      const int h = k >= bottom ? smoothing_span(k, spread) : 0;
      first[i] = std::min(k + h, last_index);
      const int lowest = std::max(k - h + 2, 0);
      count[i] = h > 0 && first[i] >= lowest ? (first[i] - lowest) / 2 + 1 : 0;
      span[i] = h;
      sum[i] = k >= bottom ? wide(eq_curve[k]) : 0.0;
      most = std::max(most, count[i]);
    }
    // The terms of a block of steps first, lane by lane (their divisions side by side), then the
    // sums, each lane's in its order. A lane with fewer terms gets zeros after its last one:
    // adding 0 to a sum that is not -0 changes nothing, and every sum starts from +0.
    for (int t0 = 0; t0 < most; t0 += kBlock) {
      const int steps = std::min(kBlock, most - t0);
      for (int i = 0; i < kGroup; ++i) {
        const int valid = std::clamp(count[i] - t0, 0, steps);
        if (valid > 0) {
          const float* source = descending.data() + (last_index - first[i]) / 2 + t0;
          const double h = span[i];
          for (int t = 0; t < valid; ++t) terms[t][i] = wide(source[t]) / h * 0.5;
        }
        for (int t = valid; t < steps; ++t) terms[t][i] = 0.0;
      }
      for (int t = 0; t < steps; ++t) {
        // Kept a loop (over lanes, side by side) rather than unrolled into separate chains.
#pragma GCC unroll 1
        for (int i = 0; i < kGroup; ++i) sum[i] = wide(to_single(sum[i] + terms[t][i]));
      }
    }
    for (int i = 0; i < lanes; ++i) eq_curve[group_top - 2 * i] = to_single(sum[i]);
  }
  return true;
}

}  // namespace zelmar::portable
