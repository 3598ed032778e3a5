#include "zederu/survey_portable.h"

#include <algorithm>
#include <cmath>

#include "dsp/precision.h"
#include "zederu/survey_kernels.h"

namespace zelmar::portable {
namespace {

// Entries smoothed side by side: enough independent chains to keep the divider busy.
constexpr int kGroup = 16;

constexpr double kLeftWeight = 100.0;
constexpr double kRightHalf = 0.5;

}  // namespace

void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count) {
  for (int k = 0; k < frame_count - 1; k += 2) {
    const double lr = wide(left[k]), li = wide(left[k + 1]);
    const double rr = wide(right[k]), ri = wide(right[k + 1]);
    const double l = std::sqrt(li * li + lr * lr);
    const double r = std::sqrt(ri * ri + rr * rr);
    eq_curve[k] = to_single(((r * kLeftWeight) * kRightHalf + wide(eq_curve[k])) + l * kLeftWeight);
  }
}

void smooth_entries(const float* averaged, float* eq_curve, int frame_count, double spread) {
  const int last_index = frame_count - 2;  // largest even index inside the array
  for (int top = frame_count - 2; top >= 0; top -= 2 * kGroup) {
    const int lanes = std::min(kGroup, top / 2 + 1);
    // Lane i smooths entry k = top - 2i: terms l = k + h, k + h - 2, ..., k - h + 2 inside the
    // array, the first of them at first[i], count[i] of them, each averaged[l] / h x 0.5.
    int first[kGroup];
    int count[kGroup];
    double span[kGroup];
    double sum[kGroup];  // the entry's running value (a single-precision value)
    int most = 0;
    for (int i = 0; i < lanes; ++i) {
      const int k = top - 2 * i;
      const int h = smoothing_span(k, spread);
      first[i] = std::min(k + h, last_index);
      const int lowest = std::max(k - h + 2, 0);
      count[i] = h > 0 && first[i] >= lowest ? (first[i] - lowest) / 2 + 1 : 0;
      span[i] = h;
      sum[i] = wide(eq_curve[k]);
      most = std::max(most, count[i]);
    }
    for (int t = 0; t < most; ++t) {
      for (int i = 0; i < lanes; ++i) {
        if (t < count[i]) {
          sum[i] = wide(to_single(sum[i] + wide(averaged[first[i] - 2 * t]) / span[i] * 0.5));
        }
      }
    }
    for (int i = 0; i < lanes; ++i) eq_curve[top - 2 * i] = to_single(sum[i]);
  }
}

}  // namespace zelmar::portable
