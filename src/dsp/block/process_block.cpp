#include "dsp/block/process_block.h"

#include "dsp/block/plan.h"
#include "dsp/block/dynamics.h"
#include "dsp/block/dynamics_planned.h"
#include "dsp/block/shaping.h"
#include "dsp/block/shaping_planned.h"

namespace zelmar {

void process_block(ProcessorState& state, const BlockSettings& settings) {
  process_block_with(block_path_in_use(), state, settings);
}

void process_block_with(BlockPath path, ProcessorState& state, const BlockSettings& settings) {
  const EnvelopeCoefficients coefficients = envelope_coefficients(settings);
  shape_and_split_fast(state, path);
  run_frame_loop_with(path, state, settings, coefficients);
  if (settings.weighted_curve) restore_weighting_with(path, state);
}

void process_block_by_steps(ProcessorState& state, const BlockSettings& settings) {
  const EnvelopeCoefficients coefficients = envelope_coefficients(settings);
  shape_and_split(state, settings);
  run_frame_loop(state, settings, coefficients);
  if (settings.weighted_curve) restore_weighting(state);
}

}  // namespace zelmar
