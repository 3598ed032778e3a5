// The settings summary that the program prints before it streams the file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dsp/settings.h"

namespace zelmar {

// The crossover frequency shown in the summary for a split setting s: e^(0.07 s + 3) Hz (the
// block processor's crossover, shaping.h), truncated and saturated to the 32-bit range.
int32_t split_frequency_hz(float split_setting);

// Values the summary shows besides the settings record.
struct SummaryExtras {
  float split_setting = 35.0f;    // the split frequency setting before truncation
  int32_t steepness_percent = 40; // the steepness line's value
};

// One line of the settings summary: `name` is printed with dots up to a column, then " : " and
// `value` ("split frequency ......... : 232 Hz"); a line without a name is a note printed as it
// is. `line_break` is false only for the auto equalizer's line of a strength without a label.
struct SummaryLine {
  std::string name;
  std::string value;
  bool line_break = true;
};

// The summary's lines for the given settings, in their order.
std::vector<SummaryLine> settings_summary_lines(const BlockSettings& settings,
                                                const SummaryExtras& extras);

// The settings summary as the program prints it: every line, ending with a blank line.
std::string settings_summary_text(const BlockSettings& settings, const SummaryExtras& extras);

}  // namespace zelmar
