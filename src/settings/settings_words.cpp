#include "settings/settings_words.h"

#include <cstring>

#include "settings/numbers.h"
#include "settings/simple_mode.h"
#include "common/status_codes.h"
#include "dsp/precision.h"

namespace zelmar {
namespace {

constexpr const char* kPresetKeyword = "ZedeRU";
constexpr int kAdvancedArgumentCount = 17;

// Whole-text comparison that ignores the case of ASCII letters only.
bool equals_ignoring_ascii_case(const char* a, const char* b) {
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  for (; *a != '\0' && *b != '\0'; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
  }
  return *a == *b;
}

float number_at(const char* const* argv, int position) {
  return to_single(parse_number(argv[position]));
}

int read_advanced(int argc, const char* const* argv, BlockSettings& s, SummaryExtras& extras,
                  std::string& console) {
  console += "Advanced mode\n";
  if (argc < kAdvancedArgumentCount) {
    console += "In advanced mode ALL parameters must be given\n";
    console +=
        "Usage: Zelmar2 <input> <output> ADVANCED <split freq.> <split slope> <hi thresh> "
        "<hi attack> <hi release> <hi gain> <lo thresh> <lo attack> <lo release> <lo gain> "
        "<lo stereo> <attack curve type> <auto EQ>\n";
    console += "all numbers go from 0 to 100 except attack curve which must be 0 or 1\n";
    return EXIT_USAGE;
  }
  extras.split_setting = number_at(argv, 4);
  s.split_freq = saturating_truncate(wide(extras.split_setting));
  const double slope = parse_number(argv[5]) * 0.01;
  s.split_slope = to_single(slope);
  extras.steepness_percent = saturating_truncate(slope * 100.0);
  s.hi_thresh = threshold_from_number(parse_number(argv[6]));
  s.hi_attack = advanced_attack_from_number(parse_number(argv[7]));
  s.hi_release = release_from_number(parse_number(argv[8]));
  s.hi_gain = advanced_gain_from_number(parse_number(argv[9]));
  s.lo_thresh = threshold_from_number(parse_number(argv[10]));
  s.lo_attack = advanced_attack_from_number(parse_number(argv[11]));
  s.lo_release = release_from_number(parse_number(argv[12]));
  s.lo_gain = advanced_gain_from_number(parse_number(argv[13]));
  s.lo_stereo = ratio_from_number(parse_number(argv[14]));
  const int32_t curve = parse_integer(argv[15]);
  // Deliberately without a line break (the summary's first line follows on the same line): the
  // recorded console texts rely on it.
  console += "atk " + std::to_string(curve);
  s.attack_curve = curve != 0;
  s.auto_eq = parse_integer(argv[16]);
  s.weighted_curve = false;
  s.eq_linearity = 100.0f;
  return EXIT_OK;
}

int read_simple(int argc, const char* const* argv, BlockSettings& s, SummaryExtras& extras,
                  std::string& console) {
  SimpleNumbers numbers;
  bool preset = false;
  if (argc >= 4) {
    numbers.split = number_at(argv, 3);
    if (equals_ignoring_ascii_case(argv[3], kPresetKeyword)) {
      console += "PRESET .................. : ZedeRU\n";
      numbers = PRESET_NUMBERS;
      apply_preset_switches(s);
      if (argc >= 5) s.eq_linearity = number_at(argv, 4);
      preset = true;
      // The tilt divides by the linearity; 0 would wipe out the spectrum.
      if (s.eq_linearity == 0.0f) {
        console += "ZedeRU linearity must not be 0\n";
        return EXIT_USAGE;
      }
    }
  }
  if (argc > 4) s.split_slope = ratio_from_number(parse_number(argv[4]));
  extras.steepness_percent = saturating_truncate(wide(s.split_slope) * 100.0);
  if (argc > 5) numbers.hi_thresh = number_at(argv, 5);
  if (argc > 6) numbers.lo_thresh = number_at(argv, 6);
  if (argc > 7) numbers.attack = number_at(argv, 7);
  if (argc > 8) numbers.release = number_at(argv, 8);
  if (argc > 9) numbers.hi_gain = number_at(argv, 9);
  if (argc > 10) numbers.lo_gain = number_at(argv, 10);
  if (argc > 11) s.lo_stereo = ratio_from_number(parse_number(argv[11]));
  if (argc > 12) s.auto_eq = parse_integer(argv[12]);
  if (argc > 13) s.weighted_curve = parse_integer(argv[13]) != 0;

  extras.split_setting = numbers.split;
  apply_simple_numbers(numbers, s);

  if (argc > 14) console += "***  TOO MANY INPUT ARGUMENTS  ***\n";
  if (argc < 12 && !preset) {
    // "where" (for "were") is deliberate: the recorded console texts rely on it.
    console += "***  Some input values where not specified - using default values... \n\n";
  }
  return EXIT_OK;
}

}  // namespace

bool looks_like_option(const char* word) { return std::strncmp(word, "--", 2) == 0; }

int read_settings_words(int argc, const char* const* argv, BlockSettings& settings,
                        SummaryExtras& extras, std::string& console) {
  for (int i = 3; i < argc; ++i) {
    if (looks_like_option(argv[i])) {
      console += std::string(argv[i]) + " is not a settings word; zelmar2 --help lists the options\n";
      return EXIT_UNKNOWN_OPTION;
    }
  }
  const bool advanced = argc >= 4 && std::strncmp(argv[3], "ADV", 3) == 0;
  return advanced ? read_advanced(argc, argv, settings, extras, console)
                  : read_simple(argc, argv, settings, extras, console);
}

}  // namespace zelmar
