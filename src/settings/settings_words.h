// The settings from the words of a command line, in the three ways the program takes them: simple
// numbers, the "ZedeRU" preset, and "ADVANCED" values. Shared by the program and the library.
#pragma once

#include <string>

#include "settings/summary.h"
#include "dsp/settings.h"

namespace zelmar {

// Reads the settings from argv[3] on (argv[1] and argv[2] are the input and output names, which
// are not looked at) into `settings` and `extras`, which start as the defaults. Appends to
// `console` the lines the program prints while reading ("PRESET ...", "Advanced mode", notes and
// refusals), without printing anything. Returns EXIT_OK, or EXIT_USAGE for an incomplete advanced
// command line or a preset linearity of 0.
int read_settings_words(int argc, const char* const* argv, BlockSettings& settings,
                        SummaryExtras& extras, std::string& console);

}  // namespace zelmar
