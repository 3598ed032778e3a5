// The survey pass: the whole input read once, window by window, before the block loop, to measure
// the equalizer's reference curve (dsp/eq_survey/survey.h).
#pragma once

#include "engine/run_observer.h"

#include <cstdint>

#include "dsp/state.h"
#include "io/half_block_reader.h"

namespace zelmar {

// Result codes besides the (non-negative) number of measured windows.
constexpr int SURVEY_READ_ERROR = -1;    // a read failed with an error (not end of file)
constexpr int SURVEY_OUT_OF_MEMORY = -2; // the averaged copy could not be allocated

// Where the survey reads: `bytes` bytes of the input from byte `offset` (the whole input by
// default). Only whole half blocks of the range are measured.
struct SurveyRange {
  int64_t offset = 0;
  int64_t bytes = INT64_MAX;
};

// Reads the input (positioned at its start) in half blocks through the state's window
// (input_window, or float_window for a float state), measures every complete window of two half
// blocks (work_left/work_right serve as scratch) and leaves the reference curve in
// state.eq_curve, which must be all 0 before: plain sums when two or fewer windows were measured,
// otherwise prepared by prepare_eq_curve for `strength` (auto_eq - 1). Tells `voice` the
// progress countdown, which starts from half_block_count. The input is rewound afterwards and the last
// reads stay in the window (the block loop's first window starts from them). Returns the number of measured windows, or SURVEY_READ_ERROR /
// SURVEY_OUT_OF_MEMORY. With a `range`, only that part of the input is read, from its offset.
// With `threads` above 1 that many threads transform windows at once (ordered_workers.h) and the
// sums are added in the windows' order, and the curve is smoothed in as many parts at once: the
// curve, the progress text and the window are the same. Without a `voice`, nothing is told.
int measure_eq_curve(SampleSource& input, ProcessorState& state, int64_t half_block_count,
                     int strength, const SurveyRange& range = {}, int threads = 1,
                     RunVoice* voice = nullptr);

}  // namespace zelmar
