/*
 * Holds the three modes' field tables and turns the page's parameters into StudioSettings. Each
 * number is checked against its field's range, while the levels and the format are checked by the
 * program's own readers. From those settings it builds the command-line words: the mode's keyword,
 * its numbers (trailing defaults dropped unless the mode needs all of them) and the loudness
 * options. processing_settings feeds those same words back through read_settings_words, and
 * command_line joins them with each word quoted for a POSIX shell, so the processing and the shown
 * line come from one list.
 */
#include "studio/studio_settings.h"

#include <charconv>
#include <cmath>
#include <cstring>

#include "codec/output_format.h"
#include "common/status_codes.h"
#include "settings/loudness_values.h"
#include "settings/settings_words.h"

namespace zelmar::studio {
namespace {

// The page's ranges: the useful part of each scale (the thresholds reach 200, the preset's "no
// compression"; the linearity must not be 0).
const std::vector<Mode> kModes = {
    {"simple", "Simple numbers", "", false,
     {{"split", "Split frequency", 35, 0, 100, false, "split frequency"},
      {"slope", "Split steepness", 40, 0, 100, false, "split filter steepness"},
      {"threshold_high", "Threshold, high band", 20, 0, 200, false, "threshold high"},
      {"threshold_low", "Threshold, low band", 20, 0, 200, false, "threshold low"},
      {"attack", "Attack time", 35, 0, 100, false, "attack time high"},
      {"release", "Release time", 60, 0, 100, false, "release time high"},
      {"gain_high", "Output gain, high band", 40, 0, 100, false, "output gain high"},
      {"gain_low", "Output gain, low band", 60, 0, 100, false, "output gain low"},
      {"bass_width", "Bass stereo width", 50, 0, 100, false, "bass stereo perspective"},
      {"auto_eq", "Automatic equalizer", 0, 0, 100, true, "auto equalizer"},
      {"weighted_curve", "Weighted curve", 0, 0, 1, true, ""}}},
    {"ZedeRU", "ZedeRU preset", "ZedeRU", false,
     {{"linearity", "Linearity (also the steepness)", 150, 1, 1000, false,
       "ZedeRU linearity angle"},
      {"threshold_high", "Threshold, high band", 200, 0, 200, false, "threshold high"},
      {"threshold_low", "Threshold, low band", 200, 0, 200, false, "threshold low"},
      {"attack", "Attack time", 35, 0, 100, false, "attack time high"},
      {"release", "Release time", 60, 0, 100, false, "release time high"},
      {"gain_high", "Output gain, high band", 10, 0, 100, false, "output gain high"},
      {"gain_low", "Output gain, low band", 10, 0, 100, false, "output gain low"},
      {"bass_width", "Bass stereo width", 100, 0, 100, false, "bass stereo perspective"},
      {"auto_eq", "Automatic equalizer", 25, 0, 100, true, "auto equalizer"},
      {"weighted_curve", "Weighted curve", 0, 0, 1, true, ""}}},
    {"ADVANCED", "Advanced (every value)", "ADVANCED", true,
     {{"split", "Split frequency", 35, 0, 100, false, "split frequency"},
      {"slope", "Split steepness", 40, 0, 100, false, "split filter steepness"},
      {"threshold_high", "Threshold, high band", 20, 0, 200, false, "threshold high"},
      {"attack_high", "Attack time, high band", 35, 0, 100, false, "attack time high"},
      {"release_high", "Release time, high band", 60, 0, 100, false, "release time high"},
      {"gain_high", "Output gain, high band", 40, 0, 100, false, "output gain high"},
      {"threshold_low", "Threshold, low band", 20, 0, 200, false, "threshold low"},
      {"attack_low", "Attack time, low band", 35, 0, 100, false, "attack time low"},
      {"release_low", "Release time, low band", 60, 0, 100, false, "release time low"},
      {"gain_low", "Output gain, low band", 60, 0, 100, false, "output gain low"},
      {"bass_width", "Bass stereo width", 50, 0, 100, false, "bass stereo perspective"},
      {"attack_curve", "Logarithmic attack curve", 1, 0, 1, true, "attack curve type"},
      {"auto_eq", "Automatic equalizer", 0, 0, 100, true, "auto equalizer"}}},
};

// The page sends at most this many characters for one number.
constexpr size_t kLongestNumber = 32;

// Linear search by key; null for an unknown one, which read_studio_settings reports as an error
// and settings_words answers with no words.
const Mode* find_mode(const std::string& key) {
  for (const Mode& mode : kModes) {
    if (key == mode.key) return &mode;
  }
  return nullptr;
}

// A finite decimal number and nothing else.
bool read_number(const std::string& text, double& value) {
  // Refuses empty text and anything over 32 characters before parsing. std::from_chars takes no
  // leading whitespace or '+', "inf" and "nan" fail the isfinite test, and stop == end refuses
  // trailing text such as "12abc".
  if (text.empty() || text.size() > kLongestNumber) return false;
  const char* end = text.data() + text.size();
  const auto [stop, problem] = std::from_chars(text.data(), end, value);
  return problem == std::errc() && stop == end && std::isfinite(value);
}

// The shortest text that reads back as `value`, as the command line's word.
std::string number_word(double value) {
  char text[40];
  // Without a format argument std::to_chars writes the shortest text that reads back to the same
  // double, e.g. 0.1 gives "0.1" and 150 gives "150"; if it cannot, the word is "0".
  const auto [end, problem] = std::to_chars(text, text + sizeof text, value);
  return problem == std::errc() ? std::string(text, end) : "0";
}

bool read_values(const Mode& mode, const std::string& text, std::vector<double>& values,
                 std::string& error) {
  values.clear();
  size_t start = 0;
  // Empty text yields no values, so every field takes its default. Allowing start == size lets a
  // trailing comma produce an empty last piece, which read_number refuses: "35,40" gives "35" and
  // "40", then start becomes 6 and the loop ends; "35," gives "35" and then "" and fails.
  while (!text.empty() && start <= text.size()) {
    const size_t comma = std::min(text.find(',', start), text.size());
    const std::string piece = text.substr(start, comma - start);
    start = comma + 1;
    // Checked before indexing the fields, so a number beyond the mode's last field is an error
    // rather than an out-of-range access.
    if (values.size() == mode.fields.size()) {
      error = "too many numbers for the mode";
      return false;
    }
    const ModeField& field = mode.fields[values.size()];
    double value = 0;
    // Integer fields refuse fractions, e.g. 25.5 for the automatic equalizer.
    if (!read_number(piece, value) || value < field.lowest || value > field.highest ||
        (field.whole && value != std::floor(value))) {
      error = std::string(field.label) + ": not a number in its range";
      return false;
    }
    values.push_back(value);
  }
  // On success `values` always holds one number per field, with the missing trailing ones set to
  // their defaults.
  for (size_t i = values.size(); i < mode.fields.size(); ++i) {
    values.push_back(mode.fields[i].default_value);
  }
  return true;
}

bool is_named_target(const std::string& text) {
  for (const char* name : kNamedLoudnessTargets) {
    if (text == name) return true;
  }
  return false;
}

// A level the page sent as a plain number, as the command line's word for it.
bool read_level(const std::string& text, std::string& word) {
  double value = 0;
  if (!read_number(text, value)) return false;
  word = number_word(value);
  return true;
}

}  // namespace

const std::vector<Mode>& studio_modes() { return kModes; }

bool read_studio_settings(const std::function<std::optional<std::string>(const char*)>& parameter,
                          StudioSettings& settings, std::string& error) {
  // A missing "mode" parameter means the simple numbers.
  const std::string mode_key = parameter("mode").value_or("simple");
  const Mode* mode = find_mode(mode_key);
  if (mode == nullptr) {
    error = "unknown mode";
    return false;
  }
  settings.mode = mode->key;
  if (!read_values(*mode, parameter("values").value_or(""), settings.values, error)) return false;

  // The levels as the program's readers take them (their refusals are the program's lines).
  LoudnessTarget target;
  const std::string loudness = parameter("loudness").value_or("");
  settings.loudness.clear();
  // A named target is kept as sent. Empty text and "off" leave loudness empty. Any other text is
  // rewritten as number_word's text and then checked by the program's reader, which may set
  // `error` itself; the fallback message is used only when it has not.
  if (is_named_target(loudness)) {
    settings.loudness = loudness;
  } else if (!loudness.empty() && loudness != "off" &&
             (!read_level(loudness, settings.loudness) ||
              !read_loudness_value(settings.loudness.c_str(), target, error))) {
    if (error.empty()) error = "the loudness target must be off, a name or -70 to -5 LUFS";
    return false;
  }
  const std::string ceiling = parameter("ceiling").value_or("");
  settings.ceiling.clear();
  // The ceiling follows the same path as a number, reusing `target` only as scratch space for the
  // check.
  if (!ceiling.empty() && (!read_level(ceiling, settings.ceiling) ||
                           !read_ceiling_value(settings.ceiling.c_str(), target, error))) {
    if (error.empty()) error = "the true-peak ceiling must be -9 to 0 dBTP";
    return false;
  }
  settings.format.clear();
  const std::string format = parameter("format").value_or("");
  OutputFormat chosen;
  if (!format.empty()) {
    if (!output_format_from_token(format.c_str(), chosen)) {
      error = "the program cannot write '" + format + "' files";
      return false;
    }
    // The format is stored as output_format_token's text for what was chosen, not as the page sent
    // it.
    settings.format = output_format_token(chosen);
  }
  return true;
}

std::vector<std::string> settings_words(const StudioSettings& settings) {
  const Mode* mode = find_mode(settings.mode);
  // An unknown mode gives no words at all.
  if (mode == nullptr) return {};
  std::vector<std::string> words;
  // The simple mode's keyword is empty, so its words start with the numbers.
  if (*mode->keyword != '\0') words.push_back(mode->keyword);
  size_t count = settings.values.size();
  if (!mode->all_numbers) {
    // Drops the trailing numbers that equal their defaults by exact comparison. For example,
    // ZedeRU with 120 and every other field at its default leaves count 1, giving {"ZedeRU",
    // "120"}.
    while (count > 0 && settings.values[count - 1] == mode->fields[count - 1].default_value) {
      --count;
    }
  }
  for (size_t i = 0; i < count; ++i) words.push_back(number_word(settings.values[i]));
  return words;
}

std::vector<std::string> loudness_words(const StudioSettings& settings) {
  std::vector<std::string> words;
  if (!settings.loudness.empty()) words.insert(words.end(), {"--loudness", settings.loudness});
  if (!settings.ceiling.empty()) words.insert(words.end(), {"--true-peak", settings.ceiling});
  return words;
}

bool processing_settings(const StudioSettings& settings, ProcessingSettings& processing,
                         std::string& error) {
  // Reset so nothing from an earlier call stays in the output.
  processing = ProcessingSettings{};
  std::string console;
  // The words go through the program's own reader, so the excerpt and the export refuse exactly
  // what the command line would; only the first line of the reader's console text becomes `error`.
  if (read_settings_words(settings_words(settings), processing.block, processing.extras,
                          console) != EXIT_OK) {
    error = console.substr(0, console.find('\n'));
    return false;
  }
  LoudnessTarget& target = processing.loudness;
  // The levels were checked when read, but they are read again here into processing.loudness,
  // which read_studio_settings never filled.
  if ((!settings.loudness.empty() &&
       !read_loudness_value(settings.loudness.c_str(), target, error)) ||
      (!settings.ceiling.empty() && !read_ceiling_value(settings.ceiling.c_str(), target, error))) {
    return false;
  }
  complete_loudness_target(target);
  return true;
}

std::string shell_word(const std::string& word) {
  // A word made only of these characters is returned as it is; an empty word is quoted, giving ''.
  const bool plain = !word.empty() && word.find_first_not_of(
                                          "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                          "0123456789-_.,/+:@%") == std::string::npos;
  if (plain) return word;
  std::string quoted = "'";
  for (const char c : word) {
    // A single quote cannot appear inside single quotes, so each one closes the quotes, adds an
    // escaped quote and reopens them: it's becomes 'it'\''s'.
    if (c == '\'') {
      quoted += "'\\''";
    } else {
      quoted += c;
    }
  }
  return quoted + "'";
}

std::string command_line(const std::string& input_name, const std::string& output_name,
                         const StudioSettings& settings, bool every_frame) {
  // The same word lists as settings_words and loudness_words give, in the order "zelmar2 INPUT
  // OUTPUT WORDS OPTIONS".
  std::vector<std::string> words = {"zelmar2", input_name, output_name};
  for (const std::string& word : settings_words(settings)) words.push_back(word);
  for (const std::string& word : loudness_words(settings)) words.push_back(word);
  if (every_frame) words.push_back("--every-frame");
  std::string line;
  for (const std::string& word : words) {
    if (!line.empty()) line += ' ';
    line += shell_word(word);
  }
  return line;
}

}  // namespace zelmar::studio
