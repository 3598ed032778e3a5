// The loudness options, taken out of the command line wherever they stand (like --report):
//   --loudness LUFS | streaming | podcast | broadcast    integrated loudness to reach
//   --true-peak DBTP                                       ceiling for the true peaks
// A loudness target brings a ceiling of -1 dBTP unless --true-peak gives one.
#pragma once

#include <vector>

#include "dsp/loudness/loudness_target.h"

namespace zelmar {

// Copies `argv` (argc values, argv[0] the program's name) into `rest` without the loudness options
// and their values, and fills `target`. Returns EXIT_OK, or EXIT_USAGE after one line on standard
// error for an option without a value, a value that is not a number (or a named target), a target
// outside -70..-5 LUFS, a ceiling outside -9..0 dBTP, or an option given twice.
int take_loudness_options(int argc, const char* const* argv, std::vector<const char*>& rest,
                          LoudnessTarget& target);

}  // namespace zelmar
