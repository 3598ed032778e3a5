/*
 * Runs the block processor once, in this order: it sets up the processor state, takes or surveys
 * the equalizer curve when auto_eq is on, builds the block plan, runs the block loop and finishes
 * the output. Each step returns its failure code at once, so a later step runs only after every
 * earlier one succeeded.
 */
#include "engine/run_blocks.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/status_codes.h"
#include "dsp/block/plan.h"
#include "dsp/state.h"
#include "engine/block_loop.h"
#include "engine/messages.h"
#include "io/posix_file.h"

namespace zelmar {
namespace {

// Measures the curve into state.eq_curve, or takes the one given. Returns EXIT_OK,
// EXIT_INPUT_FAILED or EXIT_OUT_OF_MEMORY.
int prepare_curve(RunEnds& ends, ProcessorState& state, const BlockSettings& settings,
                  const RunOptions& options, int64_t half_block_count) {
  // A curve given beforehand is copied as is and the survey is skipped, so this path can neither
  // fail to read nor run out of memory.
  if (options.eq_curve != nullptr) {
    std::copy(options.eq_curve, options.eq_curve + BLOCK_FRAMES, state.eq_curve.begin());
    if (options.record != nullptr) {
      options.record->eq_curve.assign(options.eq_curve, options.eq_curve + BLOCK_FRAMES);
    }
    return EXIT_OK;
  }
  const SurveyRange range = options.survey_range != nullptr ? *options.survey_range : SurveyRange{};
  // Only reached with auto_eq above zero, so the value passed is zero or more: auto_eq 1 passes 0.
  const int measured = measure_eq_curve(ends.input, state, half_block_count, settings.auto_eq - 1,
                                        range, options.threads, ends.voice);
  if (measured == SURVEY_READ_ERROR) {
    if (ends.voice != nullptr) report_read_error(*ends.voice);
    return EXIT_INPUT_FAILED;
  }
  if (measured == SURVEY_OUT_OF_MEMORY) {
    if (ends.voice != nullptr) {
      ends.voice->say(RunText::account, "Not enough memory for the equalizer curve\n");
    }
    return EXIT_OUT_OF_MEMORY;
  }
  if (options.record != nullptr) {
    options.record->eq_curve.assign(state.eq_curve.begin(), state.eq_curve.end());
  }
  // The survey leaves its last reads in both windows; with a survey range they are zeroed so the
  // first processed window starts from silence.
  if (options.survey_range != nullptr) {
    std::fill(state.input_window.begin(), state.input_window.end(), int16_t{0});
    std::fill(state.float_window.begin(), state.float_window.end(), 0.0f);
  }
  return EXIT_OK;
}

}  // namespace

int run_blocks(RunEnds& ends, const BlockSettings& settings, const RunOptions& options) {
  ProcessorState state;
  try {
    init_processor_state(state, ends.sample_type);
  } catch (const std::bad_alloc&) {
    if (ends.voice != nullptr) report_no_memory(*ends.voice);
    return EXIT_OUT_OF_MEMORY;
  }
  // Whole half blocks only: samples are counted, then divided with truncation, so a partial half
  // block at the end adds nothing to the count.
  const int64_t half_block_count =
      (ends.input_length / sample_bytes(ends.sample_type)) / HALF_BLOCK_SAMPLES;
  if (settings.auto_eq > 0) {
    const int prepared = prepare_curve(ends, state, settings, options, half_block_count);
    if (prepared != EXIT_OK) return prepared;
  }
  try {
    prepare_block_plan(state, settings);
  } catch (const std::bad_alloc&) {
    if (ends.voice != nullptr) report_no_memory(*ends.voice);
    return EXIT_OUT_OF_MEMORY;
  }
  if (options.lower_priority) lower_thread_priority();

  RunRecord* record = options.record;
  std::vector<WindowDeepestGains>* deepest_gains =
      record != nullptr ? &record->deepest_gains : nullptr;
  const int loop_result =
      run_block_loop(state, settings, ends, half_block_count, deepest_gains, options.threads);
  // A failed loop returns before `completed` is touched, so the record keeps its earlier value.
  if (loop_result != EXIT_OK) return loop_result;
  const int result = finish_output(state, ends);
  if (record != nullptr) record->completed = result == EXIT_OK;
  return result;
}

}  // namespace zelmar
