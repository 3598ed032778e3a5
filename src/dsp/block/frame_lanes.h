// The frame loop's settings and gains gathered per envelope lane, in the order hi_left, lo_left,
// hi_right, lo_right: what the planned levels' frame loops (run_frame_loop in dynamics.h, by
// chunks or in vector lanes) start from and hand back.
#pragma once

#include <cstdint>
#include <type_traits>

#include "dsp/block/dynamics.h"
#include "dsp/block/shaping.h"
#include "dsp/settings.h"
#include "dsp/state.h"

namespace zelmar {

struct FrameLoopParams {
  float threshold[4];
  float release_step[4];
  float attack_coef[4];
  double linear_step[4];  // 0.023 / attack time, in double precision as the linear attack forms it
  float band_gain[4];     // hi_gain, lo_gain, hi_gain, lo_gain
  double width;           // lo_stereo
  bool logarithmic;       // attack_curve
};

// The six gains of the gain memory, envelopes in lane order.
struct FrameGains {
  float envelope[4];
  float limit_left;
  float limit_right;
};

FrameLoopParams frame_loop_params(const BlockSettings& settings,
                                  const EnvelopeCoefficients& coefficients);

// The state's gain memory in lanes, and back.
FrameGains frame_gains(const ProcessorState& state);
void store_frame_gains(const FrameGains& gains, ProcessorState& state);

// run_frame_loop (dynamics.h) by a planned level's pass: calls
// pass(logarithmic, record, params, gains, work_left, work_right, low_left, low_right, out,
// deepest) with the attack curve and whether to record (deepest not null) as
// std::bool_constant values, the settings' lanes, the gain memory (stored back afterwards), the
// state's arrays (`out` the output of its sample type: int16_t* output_block or float*
// float_output) and the record, whose every lane starts at 1.
template <class Pass>
void run_frame_pass(ProcessorState& state, const BlockSettings& settings,
                    const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest,
                    Pass&& pass) {
  const FrameLoopParams params = frame_loop_params(settings, coefficients);
  FrameGains gains = frame_gains(state);
  auto run = [&](auto logarithmic, auto record) {
    const auto pass_into = [&](auto* out) {
      pass(logarithmic, record, params, gains, state.work_left.data(), state.work_right.data(),
           static_cast<const float*>(state.low_left.data()),
           static_cast<const float*>(state.low_right.data()), out, deepest);
    };
    if (state.sample_type == SampleType::float32) {
      pass_into(state.float_output.data());
    } else {
      pass_into(state.output_block.data());
    }
  };
  if (deepest != nullptr) {
    *deepest = WindowDeepestGains{{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
    if (params.logarithmic) {
      run(std::true_type{}, std::true_type{});
    } else {
      run(std::false_type{}, std::true_type{});
    }
  } else if (params.logarithmic) {
    run(std::true_type{}, std::false_type{});
  } else {
    run(std::false_type{}, std::false_type{});
  }
  store_frame_gains(gains, state);
}

}  // namespace zelmar
