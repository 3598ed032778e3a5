// The processing on memory: the program's run (engine/run_blocks.h) from samples to samples,
// without console text.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/settings.h"
#include "dsp/state.h"
#include "engine/run_blocks.h"

namespace zelmar::lib {

// The program's exact path on memory: `output` receives the `sample_count` samples the program
// writes for an input file holding `input`, before the copy of the first and last 512 bytes.
// `output` may be `input`. Returns EXIT_OK or EXIT_OUT_OF_MEMORY.
int run_on_memory(const BlockSettings& settings, const int16_t* input, size_t sample_count,
                  int16_t* output, const RunOptions& options = {});

// The same run on float samples (the float path's processing, 1.0 full scale).
int run_on_memory(const BlockSettings& settings, const float* input, size_t sample_count,
                  float* output, const RunOptions& options = {});

// The length in samples of the padded sound that the converted path processes (engine/
// format_run.h): a half block of silence (HALF_BLOCK_SAMPLES), the sound, then silence to the
// end of the half block after the one where it ends.
int64_t padded_samples(int64_t sound_samples);

// Processes `padded` (padded_samples(sound_samples) long: a half block of silence, the sound's
// `sound_samples`, then silence) in place, as the converted path does: the equalizer surveys the
// sound alone, and every sample of it is processed. Returns EXIT_OK or EXIT_OUT_OF_MEMORY.
int run_padded_on_memory(const BlockSettings& settings, int16_t* padded, int64_t sound_samples,
                         int threads);
int run_padded_on_memory(const BlockSettings& settings, float* padded, int64_t sound_samples,
                         int threads);

// Every sample of `input` processed, as the converted path processes a sound: padded with silence
// as above, run through run_on_memory with the equalizer surveying the sound alone, and the sound's
// own stretch put into `output` (which may be `input`). Returns EXIT_OK or EXIT_OUT_OF_MEMORY.
int run_every_frame_on_memory(const BlockSettings& settings, const int16_t* input,
                              size_t sample_count, int16_t* output, int threads);

// The threads a run on memory takes when `wanted` are asked for: `wanted` itself, or for 0 the
// cores the process may run on, at most 4 (engine/run_threads.h), as a file run counts them.
int memory_run_threads(int wanted);

// Measures the equalizer curve of `samples` (`sample_count` interleaved stereo samples) into
// state.eq_curve, as the survey pass does on a file, on `threads` threads. False when memory is
// short.
bool survey_samples(ProcessorState& state, const BlockSettings& settings, const int16_t* samples,
                    size_t sample_count, int threads);

// The same for float samples (1.0 full scale), as the float path surveys its sound; `state` must
// be made for them (init_processor_state with SampleType::float32).
bool survey_samples(ProcessorState& state, const BlockSettings& settings, const float* samples,
                    size_t sample_count, int threads);

}  // namespace zelmar::lib
