/*
 * Resets a processor state and sizes its buffers for one sample type.
 */
#include "dsp/state.h"

namespace zelmar {

void init_processor_state(ProcessorState& state, SampleType sample_type) {
  // Assigning a fresh state restores the start gains and the plan, and leaves the other sample
  // type's three buffers empty.
  state = ProcessorState{};
  state.sample_type = sample_type;
  if (sample_type == SampleType::int16) {
    state.input_window.assign(2 * BLOCK_FRAMES, 0);
    state.output_block.assign(2 * BLOCK_FRAMES, 0);
    state.previous_tail.assign(HALF_BLOCK_SAMPLES, 0);
  } else {
    state.float_window.assign(2 * BLOCK_FRAMES, 0.0f);
    state.float_output.assign(2 * BLOCK_FRAMES, 0.0f);
    state.float_tail.assign(HALF_BLOCK_SAMPLES, 0.0f);
  }
  state.work_left.assign(BLOCK_FRAMES, 0.0f);
  state.work_right.assign(BLOCK_FRAMES, 0.0f);
  state.low_left.assign(BLOCK_FRAMES, 0.0f);
  state.low_right.assign(BLOCK_FRAMES, 0.0f);
  state.eq_curve.assign(BLOCK_FRAMES, 0.0f);
}

}  // namespace zelmar
