/*
 * Fills state.plan with the per-index factors of the shaping steps by calling the same functions
 * the step code calls, so a stored factor equals one formed anew. The equalizer, pre-emphasis and
 * restore tables are cleared, then refilled only when their step is on; the tilt and crossover
 * tables are filled on every call.
 */
#include "dsp/block/plan.h"

#include "dsp/block/dynamics.h"
#include "dsp/block/shaping.h"
#include "dsp/state.h"

namespace zelmar {
namespace {

constexpr int N = BLOCK_FRAMES;

}  // namespace

void prepare_block_plan(ProcessorState& state, const BlockSettings& settings) {
  BlockPlan& t = state.plan;
  t.eq_on = settings.auto_eq >= 1;
  t.weighted_curve = settings.weighted_curve;

  t.eq_factor.clear();
  if (t.eq_on) {
    t.eq_factor.resize(N);
    // One factor per pair, taken at the even index and stored at both indices, as
    // apply_eq_correction does.
    for (int i = 0; i < N - 1; i += 2) {
      t.eq_factor[i] = t.eq_factor[i + 1] = eq_factor(state.eq_curve.data(), i);
    }
  }

  t.pre_emphasis.clear();
  t.restore.clear();
  if (t.weighted_curve) {
    t.pre_emphasis.assign(N, 1.0);
    t.restore.assign(N, 1.0);
    // Index 0 keeps 1.0, matching the steps that start at 1, where 30 / i would divide by zero.
    for (int i = 1; i < N; ++i) {
      t.pre_emphasis[i] = pre_emphasis_divisor(i);
      t.restore[i] = restore_factor(i);
    }
  }

  const float exponent = tilt_exponent(settings.eq_linearity);
  t.tilt.assign(N, 1.0);
  for (int i = 1; i < N; ++i) t.tilt[i] = tilt_divisor(exponent, i);

  t.high_share.resize(N);
  t.low_share.resize(N);
  for (int j = 1; j <= N; j += 2) {
    const CrossoverShares shares = crossover_shares(settings.split_freq, settings.split_slope, j);
    t.high_share[j - 1] = t.high_share[j] = shares.high;
    t.low_share[j - 1] = t.low_share[j] = shares.low;
  }

  // The ramp multiplies by exactly 1 from some index on, which changes nothing: keep the rest.
  t.low_ramp.clear();
  t.ramp_end = 0;
  if (t.eq_on) {
    // Walks down from N while the last weight is exactly 1, so shape_element skips every index
    // from ramp_end on; with the equalizer off, ramp_end stays 0.
    t.ramp_end = N;
    while (t.ramp_end > 0 && low_ramp_weight(t.ramp_end - 1) == 1.0) --t.ramp_end;
    for (int i = 0; i < t.ramp_end; ++i) t.low_ramp.push_back(low_ramp_weight(i));
  }
}

}  // namespace zelmar
