// The portable level's conversion and shaping kernels (portable.h).
#include "simd/portable/portable.h"

#include "dsp/block/plan.h"
#include "dsp/block/shaping_planned.h"
#include "dsp/constants.h"
#include "dsp/precision.h"

namespace zelmar::portable {
namespace {

// shape_spectrum_range (shaping_planned.h) for begin >= plan.ramp_end, where the low-end ramp
// changes nothing: each element through the equalizer factor (kEqOn), the pre-emphasis
// (kWeighted) and the tilt, rounded after each, then split: the low band gets x h rounded, the
// high band x g rounded.
template <bool kEqOn, bool kWeighted>
void shape_range(const BlockPlan& t, int begin, int end, float* left, float* right,
                 float* low_left, float* low_right) {
  const double* eq_factor = t.eq_factor.data();
  const double* pre_emphasis = t.pre_emphasis.data();
  const double* tilt = t.tilt.data();
  const float* low_share = t.low_share.data();
  const double* high_share = t.high_share.data();
  for (int i = begin; i < end; ++i) {
    float l = left[i];
    float r = right[i];
    if constexpr (kEqOn) {
      l = to_single(wide(l) * eq_factor[i]);
      r = to_single(wide(r) * eq_factor[i]);
    }
    if constexpr (kWeighted) {
      l = to_single(wide(l) / pre_emphasis[i]);
      r = to_single(wide(r) / pre_emphasis[i]);
    }
    l = to_single(wide(l) / tilt[i]);
    r = to_single(wide(r) / tilt[i]);
    low_left[i] = l * low_share[i];
    low_right[i] = r * low_share[i];
    left[i] = to_single(wide(l) * high_share[i]);
    right[i] = to_single(wide(r) * high_share[i]);
  }
}

}  // namespace

void split_channels(const int16_t* window, float scale, int frames, float* left, float* right) {
  for (int i = 0; i < frames; ++i) {
    left[i] = static_cast<float>(window[2 * i]) * scale;
    right[i] = static_cast<float>(window[2 * i + 1]) * scale;
  }
}

void split_float_channels(const float* window, float scale, int frames, float* left,
                          float* right) {
  for (int i = 0; i < frames; ++i) {
    left[i] = window[2 * i] * scale;
    right[i] = window[2 * i + 1] * scale;
  }
}

void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right) {
  constexpr int N = BLOCK_FRAMES;
  shape_spectrum_range(plan, 0, plan.ramp_end, left, right, low_left, low_right);
  with_optional_steps(plan, [&](auto eq_on, auto weighted) {
    shape_range<decltype(eq_on)::value, decltype(weighted)::value>(plan, plan.ramp_end, N, left,
                                                                    right, low_left, low_right);
  });
}

}  // namespace zelmar::portable
