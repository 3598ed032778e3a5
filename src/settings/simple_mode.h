// The simple mode's numbers, the "ZedeRU" preset and the default settings, shared by the command
// line, the tests and the benchmarks.
#pragma once

#include "dsp/settings.h"

namespace zelmar {

// The simple mode's numbers on the user's 0..100 scale, as given (or their defaults), kept in
// single precision until every position has been read. Steepness, bass width and the switches go
// straight into the settings record as they are read.
struct SimpleNumbers {
  float split = 35.0f;
  float hi_thresh = 20.0f;
  float lo_thresh = 20.0f;
  float attack = 35.0f;    // both bands
  float release = 60.0f;   // both bands
  float hi_gain = 40.0f;
  float lo_gain = 60.0f;
};

// The preset's numbers: split 70, thresholds 200 (no compression), gains 10 (unity).
constexpr SimpleNumbers PRESET_NUMBERS = {70.0f, 200.0f, 200.0f, 35.0f, 60.0f, 10.0f, 10.0f};

// Sets what the preset fixes besides its numbers: steepness 0.5, bass width 1 (unchanged),
// equalizer strength 25 and linearity 150.
void apply_preset_switches(BlockSettings& settings);

// Converts the numbers into processing units: split position, thresholds, attack and release
// times (the same for both bands) and output gains.
void apply_simple_numbers(const SimpleNumbers& numbers, BlockSettings& settings);

// The settings of a command line with no numbers (the defaults).
BlockSettings default_settings();

// The settings of "ZedeRU" with no number after it.
BlockSettings preset_settings();

}  // namespace zelmar
