// What a run leaves behind for a processing report besides the output file. The command line and
// the stream driver fill it only when given one; without it they run exactly as before.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/settings.h"
#include "dsp/dynamics.h"
#include "dsp/settings.h"

namespace zelmar {

struct RunRecord {
  bool settings_read = false;   // the settings below were read from the command line
  BlockSettings settings;
  SummaryExtras extras;
  std::string input_path;
  std::string output_path;      // as opened: "output.wav" when none was given
  int64_t input_length = 0;     // bytes
  bool completed = false;       // run_stream finished the output file
  std::vector<float> eq_curve;  // the survey's curve (BLOCK_FRAMES entries); empty when off
  // The deepest envelope gains of every processed window, in order: the first window covers
  // half blocks -1 (silence) and 0, window k half blocks k - 1 and k.
  std::vector<WindowDeepestGains> deepest_gains;
};

}  // namespace zelmar
