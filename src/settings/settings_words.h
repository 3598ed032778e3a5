// The settings from the words of a command line, in the three ways the program takes them: simple
// numbers, the "ZedeRU" preset, and "ADVANCED" values. Shared by the program and the library.
#pragma once

#include <string>
#include <vector>

#include "settings/summary.h"
#include "dsp/settings.h"

namespace zelmar {

// Reads the settings from `words`, the words a command line gives after the output's name, into
// `settings` and `extras`, which start as the defaults. Appends to
// `console` the lines the program prints while reading ("PRESET ...", "Advanced mode", notes and
// refusals), without printing anything. Returns EXIT_OK, EXIT_USAGE for an incomplete advanced
// command line or a preset linearity of 0, or EXIT_UNKNOWN_OPTION for a word that looks_like_option
// (with its one line, before anything else is read).
// True for a word that is written as an option ("--name"), which is never a settings word: a
// mistyped option must not become a number. "-5" is a number.
bool looks_like_option(const char* word);

int read_settings_words(const std::vector<std::string>& words, BlockSettings& settings,
                        SummaryExtras& extras, std::string& console);

}  // namespace zelmar
