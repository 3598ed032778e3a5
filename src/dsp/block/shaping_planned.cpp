/*
 * Runs shape_spectra's steps fused per element, with every factor taken from the plan's tables and
 * a rounding to single after each factor, as the step functions round. Each element is shaped
 * once; its low band is written from that value before the high band overwrites the input element.
 */
#include "dsp/block/shaping_planned.h"

#include "dsp/constants.h"
#include "dsp/precision.h"

namespace zelmar {
namespace {

// One element through every shaping step; returns it before the split.
inline float shape_element(const BlockPlan& t, int i, float x) {
  if (t.eq_on) x = to_single(wide(x) * t.eq_factor[i]);
  if (t.weighted_curve) x = to_single(wide(x) / t.pre_emphasis[i]);
  x = to_single(wide(x) / t.tilt[i]);
  // Weights from ramp_end on are exactly 1, so skipping them leaves the bits unchanged; with
  // ramp_end 0 (equalizer off) the ramp is skipped entirely.
  if (i < t.ramp_end) x = to_single(wide(x) * t.low_ramp[i]);
  return x;
}

}  // namespace

void shape_spectrum_range(const BlockPlan& t, int begin, int end, float* left, float* right,
                          float* low_left, float* low_right) {
  for (int i = begin; i < end; ++i) {
    const float l = shape_element(t, i, left[i]);
    const float r = shape_element(t, i, right[i]);
    // The low share is a float, widened like split_bands widens it, so the rounding matches.
    low_left[i] = to_single(wide(l) * wide(t.low_share[i]));
    low_right[i] = to_single(wide(r) * wide(t.low_share[i]));
    left[i] = to_single(wide(l) * t.high_share[i]);
    right[i] = to_single(wide(r) * t.high_share[i]);
  }
}

void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right) {
  shape_spectrum_range(plan, 0, BLOCK_FRAMES, left, right, low_left, low_right);
}

}  // namespace zelmar
