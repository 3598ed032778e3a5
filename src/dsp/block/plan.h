// The block processor's per-run plan: every per-index factor of the shaping steps and of the
// weighted curve's closing pass that depends only on the settings and on the surveyed equalizer
// curve. Built once per run, after the survey, by the very formulas of the steps (shaping.h,
// dynamics.h), so that applying an entry gives the same bits as forming it anew.
#pragma once

#include <type_traits>

#include "dsp/run_memory.h"
#include "dsp/settings.h"

namespace zelmar {

struct BlockPlan {
  bool eq_on = false;           // the equalizer's tables are filled (auto_eq >= 1)
  bool weighted_curve = false;  // the weighted curve's tables are filled

  // Per element i of a packed spectrum (N entries each); a factor that the step does not apply
  // to an element is 1 there.
  RunVector<double> eq_factor;      // d of the element's pair (equalizer on)
  RunVector<double> pre_emphasis;   // divisor 10 sqrt(30 / i) (weighted curve on)
  RunVector<double> tilt;           // divisor (100 / i)^e * 0.4
  RunVector<double> high_share;     // crossover g of the element's pair
  RunVector<float> low_share;       // crossover h of the element's pair
  RunVector<double> restore;        // closing pass factor sqrt(30 / j) (weighted curve on)
  // Low-end ramp weights of the elements below ramp_end; from ramp_end on every weight is 1.
  RunVector<double> low_ramp;
  int ramp_end = 0;
};

// Calls run(eq_on, weighted_curve) with the plan's two optional shaping steps as
// std::bool_constant arguments, so that a kernel can be instantiated for each combination.
template <class Run>
void with_optional_steps(const BlockPlan& plan, Run&& run) {
  if (plan.eq_on && plan.weighted_curve) {
    run(std::true_type{}, std::true_type{});
  } else if (plan.eq_on) {
    run(std::true_type{}, std::false_type{});
  } else if (plan.weighted_curve) {
    run(std::false_type{}, std::true_type{});
  } else {
    run(std::false_type{}, std::false_type{});
  }
}

struct ProcessorState;

// Builds state.plan for these settings and for state.eq_curve as it is now. The run on files
// calls it once per run, after the survey; whoever changes the settings or eq_curve afterwards
// must call it again before the next process_block. Throws std::bad_alloc when memory is short.
void prepare_block_plan(ProcessorState& state, const BlockSettings& settings);

}  // namespace zelmar
