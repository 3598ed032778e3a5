// The processing on memory: the survey, the block loop and the finishing steps of a run
// (engine/run_stream.h) over sample buffers instead of files, with no console text. The block
// step is the one the streaming processor uses too.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/settings.h"
#include "dsp/state.h"

namespace zelmar::lib {

// Where the survey measures: `bytes` bytes from byte `offset` (the whole input by default). With
// a range, the block loop's first window starts from silence instead of the survey's last reads
// (the converted path, engine/format_run.h).
struct MemoryRange {
  bool given = false;
  int64_t offset = 0;
  int64_t bytes = 0;
};

// One half block in, one blended half block out: moves the window on by `half_block`
// (BLOCK_FRAMES samples), processes the window, and cross-fades its first half with the previous
// window's second half into state.input_window's first half, which then holds the output half
// block (of the half block fed before this one).
void step_half_block(ProcessorState& state, const BlockSettings& settings,
                     const int16_t* half_block);

// Measures the equalizer curve of `samples` (`sample_count` interleaved stereo samples) into
// state.eq_curve, as the survey pass does on a file, and leaves state.input_window as the file
// run leaves it. False when memory is short.
bool survey_samples(ProcessorState& state, const BlockSettings& settings, const int16_t* samples,
                    size_t sample_count, const MemoryRange& range);

// The program's exact path on memory: `output` receives the `sample_count` samples the program
// writes for an input file holding `input`, before the copy of the first and last 512 bytes.
// `output` may be `input`. Returns EXIT_OK or EXIT_OUT_OF_MEMORY. With `curve` (BLOCK_FRAMES
// floats) the equalizer uses it instead of a survey, starting from silence.
int run_on_memory(const BlockSettings& settings, const int16_t* input, size_t sample_count,
                  int16_t* output, const MemoryRange& range = {}, const float* curve = nullptr);

}  // namespace zelmar::lib
