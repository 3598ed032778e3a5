/*
 * Runs the block engine over samples held in memory, for both int16 and float samples. run_samples
 * wraps the buffers as a memory source and sink and hands them to run_blocks. run_padded adds a
 * survey range so the equalizer measures only the sound inside a silence-padded buffer.
 * survey_memory feeds a memory source to measure_eq_curve. The public overloads only forward to
 * these templates.
 */
#include "lib/memory_run.h"

#include <algorithm>
#include <new>
#include <vector>

#include "common/status_codes.h"
#include "engine/run_threads.h"
#include "engine/survey_pass.h"

namespace zelmar::lib {

namespace {

template <class Sample>
int run_samples(const BlockSettings& settings, const Sample* input, size_t sample_count,
                Sample* output, const RunOptions& options) {
  RunEnds ends;
  ends.input = memory_source(input, sample_count);
  // The length is in bytes: for example, 1024 int16 samples give 2048.
  ends.input_length = static_cast<int64_t>(sample_count * sizeof(Sample));
  ends.output = memory_sink(output, sample_count);
  ends.sample_type = sample_type_of<Sample>();
  return run_blocks(ends, settings, options);
}

template <class Sample>
bool survey_memory(ProcessorState& state, const BlockSettings& settings, const Sample* samples,
                   size_t sample_count, int threads) {
  SampleSource input = memory_source(samples, sample_count);
  // Only whole half blocks are surveyed: a count of 2.5 × HALF_BLOCK_SAMPLES gives 2, and the tail
  // is left out.
  const auto half_block_count = static_cast<int64_t>(sample_count / HALF_BLOCK_SAMPLES);
  // Only running out of memory counts as failure; any other survey result returns true.
  return measure_eq_curve(input, state, half_block_count, settings.auto_eq - 1, {}, threads) !=
         SURVEY_OUT_OF_MEMORY;
}

template <class Sample>
int run_padded(const BlockSettings& settings, Sample* padded, int64_t sound_samples,
               int threads) {
  const auto sample_bytes = static_cast<int64_t>(sizeof(Sample));
  // Both values are byte counts, the leading half block of silence and the sound, so the padding
  // stays out of the survey.
  const SurveyRange survey{HALF_BLOCK_SAMPLES * sample_bytes, sound_samples * sample_bytes};
  RunOptions options;
  options.survey_range = &survey;
  options.threads = threads;
  const auto padded_count = static_cast<size_t>(padded_samples(sound_samples));
  // The same buffer is passed as source and sink, so the run works in place.
  return run_samples(settings, padded, padded_count, padded, options);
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

// With H as HALF_BLOCK_SAMPLES, a sound of 1.5H gives an end of 2.5H, which rounds up to 3 half
// blocks, plus 1, for 4H in all. Zero samples give 2H.
int64_t padded_samples(int64_t sound_samples) {
  const int64_t end = HALF_BLOCK_SAMPLES + sound_samples;
  const int64_t half_blocks = (end + HALF_BLOCK_SAMPLES - 1) / HALF_BLOCK_SAMPLES;
  return (half_blocks + 1) * HALF_BLOCK_SAMPLES;
}

int run_padded_on_memory(const BlockSettings& settings, int16_t* padded, int64_t sound_samples,
                         int threads) {
  return run_padded(settings, padded, sound_samples, threads);
}

int run_padded_on_memory(const BlockSettings& settings, float* padded, int64_t sound_samples,
                         int threads) {
  return run_padded(settings, padded, sound_samples, threads);
}

int run_every_frame_on_memory(const BlockSettings& settings, const int16_t* input,
                              size_t sample_count, int16_t* output, int threads) {
  std::vector<int16_t> padded;
  try {
    // An allocation failure becomes a status code rather than an exception.
    padded.assign(static_cast<size_t>(padded_samples(static_cast<int64_t>(sample_count))), 0);
  } catch (const std::bad_alloc&) {
    return EXIT_OUT_OF_MEMORY;
  }
  std::copy(input, input + sample_count, padded.begin() + HALF_BLOCK_SAMPLES);
  const int processed =
      run_padded(settings, padded.data(), static_cast<int64_t>(sample_count), threads);
  if (processed != EXIT_OK) return processed;
  // Only the sound's stretch is copied back, so output may be input, which was already fully
  // copied into padded.
  std::copy(padded.begin() + HALF_BLOCK_SAMPLES, padded.begin() + HALF_BLOCK_SAMPLES + sample_count, output);
  return EXIT_OK;
}

int memory_run_threads(int wanted) { return run_thread_count(wanted); }

bool survey_samples(ProcessorState& state, const BlockSettings& settings, const int16_t* samples,
                    size_t sample_count, int threads) {
  return survey_memory(state, settings, samples, sample_count, threads);
}

bool survey_samples(ProcessorState& state, const BlockSettings& settings, const float* samples,
                    size_t sample_count, int threads) {
  return survey_memory(state, settings, samples, sample_count, threads);
}

}  // namespace zelmar::lib
