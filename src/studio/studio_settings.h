// The studio's settings as the words of the program's command line: a mode (the simple numbers,
// the "ZedeRU" preset or "ADVANCED"), its numbers on the 0..100 scale, a loudness target and a
// ceiling. The command line the page shows, the export and the excerpt all come from these words,
// read by the program's own readers, so that they cannot disagree.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"
#include "settings/summary.h"

namespace zelmar::studio {

// One number of a mode, at its place on the command line.
struct ModeField {
  const char* key;           // for the page, e.g. "threshold_high"
  const char* label;         // e.g. "Threshold, high band"
  double default_value;      // what the mode takes when the number is left out
  double lowest;             // the range the page offers (the program takes any number)
  double highest;
  bool whole;                // read as an integer by the program (switches, equalizer strength)
  const char* summary_name;  // the settings summary's line that shows its meaning, or ""
};

struct Mode {
  const char* key;      // "simple", "ZedeRU" or "ADVANCED"
  const char* label;
  const char* keyword;  // the word before the numbers, or "" (simple numbers)
  // True when every number is always written (ADVANCED needs all of them); otherwise the words
  // stop after the last number that differs from its default.
  bool all_numbers;
  std::vector<ModeField> fields;
};

// The three modes, simple first.
const std::vector<Mode>& studio_modes();

// The loudness targets the page names, with the program's words for them.
constexpr const char* kNamedLoudnessTargets[] = {"streaming", "podcast", "broadcast"};

struct StudioSettings {
  std::string mode = "simple";
  std::vector<double> values;  // one per field of the mode
  std::string loudness;        // "" (none), a named target, or a number of LUFS as the page sent it
  std::string ceiling;         // "" (none: -1 dBTP with a target), or a number of dBTP
  std::string format;          // the output's format token ("flac"...), or "" for the input's
};

// Reads the settings from the page's parameters (`parameter` gives a parameter's text, if sent):
// "mode", "values" (numbers separated by commas, one per field; missing ones take the defaults),
// "loudness", "ceiling" and "format". False, with `error` set to one line, for an unknown mode, a
// number that is not one or out of the page's range, too many numbers, a loudness target or
// ceiling out of the program's range, or a format the program cannot write.
bool read_studio_settings(const std::function<std::optional<std::string>(const char*)>& parameter,
                          StudioSettings& settings, std::string& error);

// The settings words after the output's name, e.g. {"ZedeRU", "120"}.
std::vector<std::string> settings_words(const StudioSettings& settings);

// The options of the loudness stage, e.g. {"--loudness", "streaming", "--true-peak", "-2"}.
std::vector<std::string> loudness_words(const StudioSettings& settings);

// What the words mean to the processing.
struct ProcessingSettings {
  BlockSettings block;
  SummaryExtras extras;
  LoudnessTarget loudness;
};

// Reads the words with the program's readers. False (with `error`) only when the program would
// refuse them.
bool processing_settings(const StudioSettings& settings, ProcessingSettings& processing,
                         std::string& error);

// `word` as one word of a POSIX shell command: as it is when it holds only characters no shell
// treats specially, else in single quotes.
std::string shell_word(const std::string& word);

// The command line that makes the same file: "zelmar2 INPUT OUTPUT WORDS... OPTIONS...", each word
// quoted for a shell where needed; `every_frame` adds --every-frame.
std::string command_line(const std::string& input_name, const std::string& output_name,
                         const StudioSettings& settings, bool every_frame);

}  // namespace zelmar::studio
