// What a run recorded (engine/run_record.h) as the processing report's series: each band's gain
// reduction over time and the equalizer's correction over frequency.
#pragma once

#include <vector>

#include "dsp/block/dynamics.h"
#include "report/report_input.h"

namespace zelmar {

// The deepest envelope gain of each band and channel per half block (8192 frames) of the output,
// in dB, from the windows' deepest gains in order (the first window covering half blocks -1 and
// 0): four series, high band first ("high band, left", "high band, right", "low band, left",
// "low band, right"), one value per window. A gain of 0 has no level (NaN).
std::vector<report::GainSeries> gain_reduction(const std::vector<WindowDeepestGains>& windows);

// The equalizer's correction in dB of a surveyed curve (BLOCK_FRAMES values), banded over
// frequency as the report's spectrum is (report/spectrum.h).
std::vector<report::FrequencyPoint> eq_correction(const std::vector<float>& eq_curve);

}  // namespace zelmar
