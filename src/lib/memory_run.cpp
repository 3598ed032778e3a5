#include "lib/memory_run.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "common/status_codes.h"
#include "dsp/block/plan.h"
#include "dsp/block/process_block.h"
#include "dsp/eq_survey/survey.h"
#include "simd/kernels.h"

namespace zelmar::lib {
namespace {

// Reads like read_next_half_block on a file: the window moves on by a half block, then as much
// of the next half block as is left lands in its newer half. True for a whole half block.
bool read_half_block(int16_t* window, const int16_t* samples, size_t sample_count,
                     size_t& position) {
  std::memcpy(window, window + BLOCK_FRAMES, HALF_BLOCK_BYTES);
  const size_t got = std::min<size_t>(BLOCK_FRAMES, sample_count - position);
  std::memcpy(window + BLOCK_FRAMES, samples + position, got * sizeof(int16_t));
  position += got;
  return got == static_cast<size_t>(BLOCK_FRAMES);
}

}  // namespace

void step_half_block(ProcessorState& state, const BlockSettings& settings,
                     const int16_t* half_block) {
  const Kernels& kernels = active_kernels();
  int16_t* window = state.input_window.data();
  int16_t* output = state.output_block.data();
  std::memcpy(state.previous_tail.data(), output + BLOCK_FRAMES, HALF_BLOCK_BYTES);
  std::memcpy(window, window + BLOCK_FRAMES, HALF_BLOCK_BYTES);
  std::memcpy(window + BLOCK_FRAMES, half_block, HALF_BLOCK_BYTES);
  process_block_with(kernels, state, settings, nullptr);
  kernels.cross_fade(state.previous_tail.data(), output, window);
}

bool survey_samples(ProcessorState& state, const BlockSettings& settings, const int16_t* samples,
                    size_t sample_count, const MemoryRange& range) {
  const Kernels& kernels = active_kernels();
  int16_t* window = state.input_window.data();
  size_t position = range.given ? static_cast<size_t>(range.offset) / sizeof(int16_t) : 0;
  int64_t left = range.given ? range.bytes : INT64_MAX;
  int64_t reads = 0;
  int measured = 0;
  for (;;) {
    ++reads;
    if (left < HALF_BLOCK_BYTES) break;
    left -= HALF_BLOCK_BYTES;
    if (!read_half_block(window, samples, sample_count, position)) break;
    if (reads == 1) continue;
    ++measured;
    measure_window(kernels, window, state.work_left.data(), state.work_right.data(),
                   state.eq_curve.data());
  }
  if (measured <= 2) return true;
  return prepare_eq_curve(kernels, state.eq_curve.data(), BLOCK_FRAMES, measured,
                          settings.auto_eq - 1);
}

int run_on_memory(const BlockSettings& settings, const int16_t* input, size_t sample_count,
                  int16_t* output, const MemoryRange& range, const float* curve) {
  ProcessorState state;
  try {
    init_processor_state(state);
    if (settings.auto_eq > 0) {
      if (curve != nullptr) {
        std::copy(curve, curve + BLOCK_FRAMES, state.eq_curve.begin());
      } else {
        if (!survey_samples(state, settings, input, sample_count, range)) {
          return EXIT_OUT_OF_MEMORY;
        }
        if (range.given) std::fill(state.input_window.begin(), state.input_window.end(), 0);
      }
    }
    prepare_block_plan(state, settings);
  } catch (const std::bad_alloc&) {
    return EXIT_OUT_OF_MEMORY;
  }
  // The block loop: the first window only primes it; each later one gives the half block before.
  size_t written = 0;
  int64_t block_number = 1;
  for (size_t position = 0; sample_count - position >= static_cast<size_t>(BLOCK_FRAMES);
       position += BLOCK_FRAMES, ++block_number) {
    step_half_block(state, settings, input + position);
    if (block_number == 1) continue;
    std::memcpy(output + written, state.input_window.data(), HALF_BLOCK_BYTES);
    written += BLOCK_FRAMES;
  }
  // The finishing steps: the last processed half block as far as the input reaches, then silence.
  const size_t last = std::min<size_t>(sample_count - written, BLOCK_FRAMES);
  std::memcpy(output + written, state.output_block.data() + BLOCK_FRAMES, last * sizeof(int16_t));
  written += last;
  std::fill(output + written, output + sample_count, int16_t{0});
  return EXIT_OK;
}

}  // namespace zelmar::lib
