#include "engine/run_stream.h"

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

#include "dsp/block/plan.h"
#include "dsp/state.h"
#include "engine/block_loop.h"
#include "engine/format_run.h"
#include "engine/messages.h"
#include "engine/survey_pass.h"
#include "io/posix_file.h"

namespace zelmar {
int run_stream(const char* input_path, const char* output_path, const BlockSettings& settings,
               RunRecord* record, const LoudnessTarget& loudness) {
  FileHandle input = open_input_file(input_path);
  if (!input.is_open()) {
    std::printf("Input file '%s' could not be opened\n", input_path);
    return EXIT_INPUT_FAILED;
  }
  const int64_t input_length = seek_file(input.fd(), 0, SEEK_END);
  if (input_length < 0 || seek_file(input.fd(), 0, SEEK_SET) != 0) {
    std::printf("Input file '%s' could not be opened\n", input_path);
    return EXIT_INPUT_FAILED;
  }
  if (output_path == nullptr) {
    output_path = kDefaultOutputPath;
    std::printf("saving file as: %s\n", output_path);
  }
  if (is_same_file(input.fd(), output_path)) {
    std::printf("Output file '%s' is the input file\n", output_path);
    return EXIT_OUTPUT_FAILED;
  }
  const FormatPlan plan = plan_formats(input.fd(), input_path, input_length, output_path, loudness);
  if (record != nullptr) {
    record->input_path = input_path;
    record->output_path = output_path;
    record->samples = plan.samples;
  }
  if (!plan.exact_only) return run_with_formats(plan, input.fd(), input_length, settings, record);
  FileHandle output = open_output_file(output_path);
  if (!output.is_open()) {
    report_output_not_opened(output_path);
    return EXIT_OUTPUT_FAILED;
  }
  return run_open_stream(input.fd(), input_length, output.fd(), settings, record);
}

int run_open_stream(int input_fd, int64_t input_length, int output_fd,
                    const BlockSettings& settings, RunRecord* record,
                    const SurveyRange* survey_range) {
  ProcessorState state;
  try {
    init_processor_state(state);
  } catch (const std::bad_alloc&) {
    report_no_memory();
    return EXIT_OUT_OF_MEMORY;
  }
  const int64_t half_block_count = (input_length / 2) / BLOCK_FRAMES;

  if (settings.auto_eq > 0) {
    const int measured =
        measure_eq_curve(input_fd, state, half_block_count, settings.auto_eq - 1,
                         survey_range != nullptr ? *survey_range : SurveyRange{});
    if (measured == SURVEY_READ_ERROR) {
      report_read_error();
      return EXIT_INPUT_FAILED;
    }
    if (measured == SURVEY_OUT_OF_MEMORY) {
      std::printf("Not enough memory for the equalizer curve\n");
      return EXIT_OUT_OF_MEMORY;
    }
    if (record != nullptr) record->eq_curve.assign(state.eq_curve.begin(), state.eq_curve.end());
    if (survey_range != nullptr) {
      std::fill(state.input_window.begin(), state.input_window.end(), int16_t{0});
    }
  }
  try {
    prepare_block_plan(state, settings);
  } catch (const std::bad_alloc&) {
    report_no_memory();
    return EXIT_OUT_OF_MEMORY;
  }
  lower_thread_priority();

  std::vector<WindowDeepestGains>* deepest_gains =
      record != nullptr ? &record->deepest_gains : nullptr;
  const int loop_result =
      run_block_loop(state, settings, input_fd, output_fd, half_block_count, deepest_gains);
  if (loop_result != EXIT_OK) return loop_result;
  const int result = finish_output(state, input_fd, output_fd, input_length);
  if (record != nullptr) record->completed = result == EXIT_OK;
  return result;
}

}  // namespace zelmar
