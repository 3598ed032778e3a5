// The loudness target's values as a user writes them: a number of LUFS or a named target, and a
// true-peak ceiling in dBTP. A loudness target brings a ceiling of -1 dBTP unless one is given.
#pragma once

#include <string>

#include "dsp/loudness/loudness_target.h"

namespace zelmar {

// Reads a loudness target ("-14", "streaming", "podcast", "broadcast") into `target`
// (has_loudness, loudness_lufs; a named target also sets the ceiling it comes with, without
// has_ceiling). False with `error` set to one line for text that is neither a finite number nor a
// named target, or a number outside -70..-5 LUFS.
bool read_loudness_value(const char* text, LoudnessTarget& target, std::string& error);

// Reads a true-peak ceiling into `target` (has_ceiling, ceiling_dbtp). False with `error` set for
// text that is not a finite number or a number outside -9..0 dBTP.
bool read_ceiling_value(const char* text, LoudnessTarget& target, std::string& error);

// Completes a target read from the two values: a loudness target without a ceiling of its own
// keeps the one its reading proposed (its named target's, or the default one).
void complete_loudness_target(LoudnessTarget& target);

}  // namespace zelmar
