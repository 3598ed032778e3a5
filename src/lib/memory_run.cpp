#include "lib/memory_run.h"

#include "common/status_codes.h"
#include "engine/survey_pass.h"

namespace zelmar::lib {

namespace {

template <class Sample>
int run_samples(const BlockSettings& settings, const Sample* input, size_t sample_count,
                Sample* output, const RunOptions& options) {
  RunEnds ends;
  ends.input = memory_source(input, sample_count);
  ends.input_length = static_cast<int64_t>(sample_count * sizeof(Sample));
  ends.output = memory_sink(output, sample_count);
  ends.sample_type = sample_type_of<Sample>();
  ends.console = false;
  return run_blocks(ends, settings, options);
}

}  // namespace

int run_on_memory(const BlockSettings& settings, const int16_t* input, size_t sample_count,
                  int16_t* output, const RunOptions& options) {
  return run_samples(settings, input, sample_count, output, options);
}

int run_on_memory(const BlockSettings& settings, const float* input, size_t sample_count,
                  float* output, const RunOptions& options) {
  return run_samples(settings, input, sample_count, output, options);
}

bool survey_samples(ProcessorState& state, const BlockSettings& settings, const int16_t* samples,
                    size_t sample_count, int threads) {
  SampleSource input = memory_source(samples, sample_count);
  const int64_t half_block_count =
      static_cast<int64_t>(sample_count * sizeof(int16_t) / 2) / BLOCK_FRAMES;
  return measure_eq_curve(input, state, half_block_count, settings.auto_eq - 1, {}, threads,
                          false) != SURVEY_OUT_OF_MEMORY;
}

}  // namespace zelmar::lib
