// What a run leaves behind for a processing report besides the output file. The stream driver
// fills it only when given one; without it the run is exactly the same.
#pragma once

#include <string>
#include <vector>

#include "dsp/block/dynamics.h"

namespace zelmar {

struct RunRecord {
  std::string input_path;
  std::string output_path;      // as opened: "output.wav" when none was given
  bool completed = false;       // the output file was finished
  std::vector<float> eq_curve;  // the survey's curve (BLOCK_FRAMES entries); empty when off
  // The deepest envelope gains of every processed window, in order: the first window covers
  // half blocks -1 (silence) and 0, window k half blocks k - 1 and k.
  std::vector<WindowDeepestGains> deepest_gains;
};

}  // namespace zelmar
