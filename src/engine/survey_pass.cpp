#include "engine/survey_pass.h"

#include <cstdio>

#include "dsp/eq_survey/survey.h"
#include "io/half_block_reader.h"
#include "io/posix_file.h"
#include "simd/kernels.h"

namespace zelmar {

int measure_eq_curve(int input_fd, ProcessorState& state, int64_t half_block_count, int strength,
                     const SurveyRange& range) {
  const Kernels& kernels = active_kernels();
  int16_t* window = state.input_window.data();
  int64_t reads = 0;
  int64_t countdown = half_block_count;
  int measured = 0;
  if (range.offset != 0 && seek_file(input_fd, range.offset, SEEK_SET) != range.offset) {
    return SURVEY_READ_ERROR;
  }
  int64_t left = range.bytes;
  for (;;) {
    ++reads;
    --countdown;
    if (left < HALF_BLOCK_BYTES) break;  // the range ends before another whole half block
    left -= HALF_BLOCK_BYTES;
    const HalfBlockRead read = read_next_half_block(input_fd, window);
    if (read == HalfBlockRead::failed) return SURVEY_READ_ERROR;
    if (read == HalfBlockRead::ended) break;
    if (reads == 1) continue;  // the window holds only one half block of the file yet
    std::printf("Measuring EQ on block %lld ...          \r", static_cast<long long>(countdown));
    std::fflush(stdout);
    ++measured;
    measure_window(kernels, window, state.work_left.data(), state.work_right.data(),
                   state.eq_curve.data());
  }
  seek_file(input_fd, 0, SEEK_SET);
  if (measured <= 2) return measured;
  std::printf("preparing EQ curve...         \r");
  std::fflush(stdout);
  if (!prepare_eq_curve(kernels, state.eq_curve.data(), BLOCK_FRAMES, measured, strength)) {
    return SURVEY_OUT_OF_MEMORY;
  }
  return measured;
}

}  // namespace zelmar
