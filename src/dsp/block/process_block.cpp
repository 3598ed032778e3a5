#include "dsp/block/process_block.h"

#include "dsp/block/dynamics.h"
#include "dsp/block/dynamics_planned.h"
#include "dsp/block/shaping.h"
#include "simd/kernels.h"

namespace zelmar {

void process_block(ProcessorState& state, const BlockSettings& settings,
                   WindowDeepestGains* deepest) {
  process_block_with(active_kernels(), state, settings, deepest);
}

void process_block_with(const Kernels& kernels, ProcessorState& state,
                        const BlockSettings& settings, WindowDeepestGains* deepest) {
  kernels.process_block(kernels, state, settings, deepest);
}

void process_block_by_steps(ProcessorState& state, const BlockSettings& settings,
                            WindowDeepestGains* deepest) {
  const EnvelopeCoefficients coefficients = envelope_coefficients(settings);
  shape_and_split(state, settings);
  run_frame_loop(state, settings, coefficients, deepest);
  if (settings.weighted_curve) restore_weighting(state);
}

void process_block_by_steps_entry(const Kernels& /*kernels*/, ProcessorState& state,
                                  const BlockSettings& settings, WindowDeepestGains* deepest) {
  process_block_by_steps(state, settings, deepest);
}

void process_block_planned(const Kernels& kernels, ProcessorState& state,
                           const BlockSettings& settings, WindowDeepestGains* deepest) {
  const EnvelopeCoefficients coefficients = envelope_coefficients(settings);
  float* left = state.work_left.data();
  float* right = state.work_right.data();
  float* low_left = state.low_left.data();
  float* low_right = state.low_right.data();
  kernels.split_channels(state.input_window.data(), kSampleScale, BLOCK_FRAMES, left, right);
  kernels.real_fft(left, TRANSFORM_POINTS, 1);
  kernels.real_fft(right, TRANSFORM_POINTS, 1);
  kernels.shape_spectrum(state.plan, left, right, low_left, low_right);
  kernels.real_fft(left, TRANSFORM_POINTS, 0);
  kernels.real_fft(right, TRANSFORM_POINTS, 0);
  kernels.real_fft(low_left, TRANSFORM_POINTS, 0);
  kernels.real_fft(low_right, TRANSFORM_POINTS, 0);
  kernels.run_frame_loop(state, settings, coefficients, deepest);
  if (settings.weighted_curve) restore_weighting_planned(kernels, state);
}

}  // namespace zelmar
