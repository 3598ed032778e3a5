/*
 * Reads the settings words of a command line into a BlockSettings record and its SummaryExtras,
 * collecting console text instead of printing it. read_settings_words first refuses any word
 * written as an option, then sends words starting with "ADV" to the advanced reader and everything
 * else to the simple reader. The advanced reader needs all thirteen values and converts each one
 * straight into the record. The simple reader gathers numbers in a SimpleNumbers, which the preset
 * keyword can replace wholesale, and converts them only after every position has been read.
 */
#include "settings/settings_words.h"

#include <cstring>

#include "settings/numbers.h"
#include "settings/simple_mode.h"
#include "common/status_codes.h"
#include "dsp/precision.h"

namespace zelmar {
namespace {

// Matched by equals_ignoring_ascii_case, so "zederu" or "ZEDERU" also selects the preset.
constexpr const char* kPresetKeyword = "ZedeRU";
// "ADVANCED" and its thirteen values.
constexpr size_t kAdvancedWordCount = 14;

using Words = std::vector<std::string>;

// Whole-text comparison that ignores the case of ASCII letters only.
bool equals_ignoring_ascii_case(const char* a, const char* b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // The loop stops at the first terminator; only texts that end together compare equal ("Zed"
  // against "ZedeRU" stops with 'e' left over and gives false).
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

double number(const std::string& word) { return parse_number(word.c_str()); }
// Rounds to single precision first, as the simple mode's numbers are stored, so later conversions
// see the float value.
float single_number(const std::string& word) { return to_single(number(word)); }
int32_t integer(const std::string& word) { return parse_integer(word.c_str()); }

int read_advanced(const Words& w, BlockSettings& s, SummaryExtras& extras, std::string& console) {
  console += "Advanced mode\n";
  // Words past the fourteenth are never read and bring no warning.
  if (w.size() < kAdvancedWordCount) {
    console += "In advanced mode ALL parameters must be given\n";
    console +=
        "Usage: Zelmar2 <input> <output> ADVANCED <split freq.> <split slope> <hi thresh> "
        "<hi attack> <hi release> <hi gain> <lo thresh> <lo attack> <lo release> <lo gain> "
        "<lo stereo> <attack curve type> <auto EQ>\n";
    console += "all numbers go from 0 to 100 except attack curve which must be 0 or 1\n";
    return EXIT_USAGE;
  }
  // The split keeps its single-precision value for the summary; the record gets it truncated
  // ("35.7" gives split_freq 35).
  extras.split_setting = single_number(w[1]);
  s.split_freq = saturating_truncate(wide(extras.split_setting));
  const double slope = number(w[2]) * 0.01;
  s.split_slope = to_single(slope);
  // The percent comes from the double slope, not from the single-precision value stored on the
  // line above.
  extras.steepness_percent = saturating_truncate(slope * 100.0);
  s.hi_thresh = threshold_from_number(number(w[3]));
  s.hi_attack = advanced_attack_from_number(number(w[4]));
  s.hi_release = release_from_number(number(w[5]));
  s.hi_gain = advanced_gain_from_number(number(w[6]));
  s.lo_thresh = threshold_from_number(number(w[7]));
  s.lo_attack = advanced_attack_from_number(number(w[8]));
  s.lo_release = release_from_number(number(w[9]));
  s.lo_gain = advanced_gain_from_number(number(w[10]));
  s.lo_stereo = ratio_from_number(number(w[11]));
  // Only the integer prefix counts ("1.5" reads as 1); any nonzero curve means the logarithmic
  // attack.
  const int32_t curve = integer(w[12]);
  // Deliberately without a line break (the summary's first line follows on the same line): the
  // recorded console texts rely on it.
  console += "atk " + std::to_string(curve);
  s.attack_curve = curve != 0;
  s.auto_eq = integer(w[13]);
  // Advanced mode always turns the weighted curve off and sets linearity 100, whatever the record
  // held before.
  s.weighted_curve = false;
  s.eq_linearity = 100.0f;
  return EXIT_OK;
}

int read_simple(const Words& w, BlockSettings& s, SummaryExtras& extras, std::string& console) {
  const size_t n = w.size();
  SimpleNumbers numbers;
  bool preset = false;
  if (n >= 1) {
    // Read before the preset test; on a preset match the whole SimpleNumbers is replaced, so this
    // value is dropped.
    numbers.split = single_number(w[0]);
    if (equals_ignoring_ascii_case(w[0].c_str(), kPresetKeyword)) {
      console += "PRESET .................. : ZedeRU\n";
      numbers = PRESET_NUMBERS;
      apply_preset_switches(s);
      // With two or more words, w[1] also feeds the steepness at the next step, replacing the
      // preset's 0.5 ("ZedeRU 150" gives linearity 150 and slope 1.5).
      if (n >= 2) s.eq_linearity = single_number(w[1]);
      preset = true;
      // The tilt divides by the linearity; 0 would wipe out the spectrum.
      if (s.eq_linearity == 0.0f) {
        console += "ZedeRU linearity must not be 0\n";
        return EXIT_USAGE;
      }
    }
  }
  if (n > 1) s.split_slope = ratio_from_number(number(w[1]));
  // Runs on every path, so the summary's percent follows whatever slope the record ends with:
  // given, preset or default.
  extras.steepness_percent = saturating_truncate(wide(s.split_slope) * 100.0);
  if (n > 2) numbers.hi_thresh = single_number(w[2]);
  if (n > 3) numbers.lo_thresh = single_number(w[3]);
  if (n > 4) numbers.attack = single_number(w[4]);
  if (n > 5) numbers.release = single_number(w[5]);
  if (n > 6) numbers.hi_gain = single_number(w[6]);
  if (n > 7) numbers.lo_gain = single_number(w[7]);
  if (n > 8) s.lo_stereo = ratio_from_number(number(w[8]));
  if (n > 9) s.auto_eq = integer(w[9]);
  if (n > 10) s.weighted_curve = integer(w[10]) != 0;

  // Conversion waits until here so that given positions and preset numbers go through the same
  // apply_simple_numbers path.
  extras.split_setting = numbers.split;
  apply_simple_numbers(numbers, s);

  // Extra words only bring a warning; the result is still EXIT_OK.
  if (n > 11) console += "***  TOO MANY INPUT ARGUMENTS  ***\n";
  if (n < 9 && !preset) {
    // "where" (for "were") is deliberate: the recorded console texts rely on it.
    console += "***  Some input values where not specified - using default values... \n\n";
  }
  return EXIT_OK;
}

}  // namespace

// Needs two dashes: "-" alone and "" compare unequal at their second or first character and give
// false.
bool looks_like_option(const char* word) { return std::strncmp(word, "--", 2) == 0; }

int read_settings_words(const std::vector<std::string>& words, BlockSettings& settings,
                        SummaryExtras& extras, std::string& console) {
  // Every word is checked before any is read, so an unknown option leaves the settings and extras
  // untouched.
  for (const std::string& word : words) {
    if (looks_like_option(word.c_str())) {
      console += word + " is not a settings word; zelmar2 --help lists the options\n";
      return EXIT_UNKNOWN_OPTION;
    }
  }
  // Case-sensitive prefix test: "ADVx" goes to advanced mode, while "advanced" goes to simple
  // mode, where it reads as split 0.
  const bool advanced = !words.empty() && words[0].compare(0, 3, "ADV") == 0;
  return advanced ? read_advanced(words, settings, extras, console)
                  : read_simple(words, settings, extras, console);
}

}  // namespace zelmar
