// The processing state shared by the run on files, the spectrum survey and the block processor:
// fixed constants, the sample buffers and the six gains that carry the dynamics from block to block.
#pragma once

#include <cstdint>

#include "dsp/block/plan.h"
#include "dsp/constants.h"
#include "dsp/run_memory.h"
#include "dsp/samples.h"

namespace zelmar {

struct ProcessorState {
  // What the window holds and the frame loop writes; only that type's three buffers below are
  // allocated (init_processor_state).
  SampleType sample_type = SampleType::int16;
  RunVector<int16_t> input_window;  // 2*BLOCK_FRAMES samples: older half block, then newest
  RunVector<int16_t> output_block;  // 2*BLOCK_FRAMES samples: processed window, interleaved
  RunVector<int16_t> previous_tail; // HALF_BLOCK_SAMPLES: previous block's second half
  RunVector<float> float_window;    // the same three for float samples
  RunVector<float> float_output;
  RunVector<float> float_tail;
  RunVector<float> work_left;       // BLOCK_FRAMES: signal, spectrum, high band, mix
  RunVector<float> work_right;
  RunVector<float> low_left;        // BLOCK_FRAMES: low-band spectrum, then low band
  RunVector<float> low_right;
  RunVector<float> eq_curve;        // BLOCK_FRAMES: equalizer reference (even entries only)

  // Gain memory; never reset during a run. Compressors start attenuated by a factor of ten.
  float gain_hi_left = 0.1f;
  float gain_hi_right = 0.1f;
  float gain_lo_left = 0.1f;
  float gain_lo_right = 0.1f;
  float limit_gain_left = 1.0f;
  float limit_gain_right = 1.0f;

  // Per-run factors of the block processor (prepare_block_plan in dsp/block/plan.h).
  BlockPlan plan;
};

// Allocates every buffer at its size (of the sample buffers, those of `sample_type`), all cleared
// to zero, and sets the gains to their start values. Throws std::bad_alloc when memory is short.
void init_processor_state(ProcessorState& state, SampleType sample_type = SampleType::int16);

// The window, output block and tail of one sample type (int16_t or float).
template <class Sample>
struct SampleBuffers {
  RunVector<Sample>& window;
  RunVector<Sample>& output;
  RunVector<Sample>& tail;
};

template <class Sample>
SampleBuffers<Sample> sample_buffers(ProcessorState& state) {
  if constexpr (sample_type_of<Sample>() == SampleType::int16) {
    return {state.input_window, state.output_block, state.previous_tail};
  } else {
    return {state.float_window, state.float_output, state.float_tail};
  }
}

}  // namespace zelmar
