/*
 * Turns settings words into numbers, turns those numbers into processing parameters, and prints
 * the settings summary. Parsing is lenient: leading blanks are skipped and the longest decimal
 * prefix is read. A word with no digits gives 0, and integers saturate at the int32_t limits.
 * Thresholds and times follow exponential curves of the number; gains and ratios are linear in it.
 */
#include "cli/numbers.h"

#include <cctype>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "dsp/precision.h"

namespace zelmar {
namespace {

constexpr float kThresholdExponentScale = 0.01f;
constexpr float kThresholdScale = 0.58198f;
constexpr float kSimpleAttackScale = 0.07f;
constexpr float kAdvancedAttackScale = 0.06f;
constexpr float kReleaseScale = 0.0761f;
constexpr float kTimeOffset = 0.9f;
constexpr float kSimpleGainScale = 0.1f;
constexpr double kAdvancedGainScale = 0.1;
constexpr double kRatioScale = 0.01;
constexpr float kSplitSlope = 0.07f;
constexpr float kSplitOffset = 3.0f;
constexpr float kPercent = 100.0f;

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* p) {
  while (is_digit(*p)) ++p;
  return p;
}

// For example 65 gives "ON (medium)". Negative values and values over 100 give the empty string.
const char* auto_eq_label(int32_t auto_eq) {
  if (auto_eq == 0) return "OFF\n";
  if (auto_eq >= 1 && auto_eq <= 49) return "ON (soft)\n";
  if (auto_eq >= 50 && auto_eq <= 79) return "ON (medium)\n";
  if (auto_eq >= 80 && auto_eq <= 99) return "ON (hard)\n";
  if (auto_eq == 100) return "ON (extreme precision)\n";
  return "";  // out of range: no label, not even the line break
}

}  // namespace

// Reads the longest decimal prefix. "  12.5abc" gives 12.5, ".5" gives 0.5 and "5." gives 5. ".",
// "abc" and "inf" give 0. "0x10" gives 0, since the prefix stops at 'x'.
double parse_number(const char* text) {
  const char* start = text;
  while (is_blank(*start)) ++start;
  const char* p = start;
  if (*p == '+' || *p == '-') ++p;
  const char* mantissa = p;
  p = skip_digits(p);
  bool has_digits = p != mantissa;
  if (*p == '.') {
    const char* fraction = p + 1;
    const char* after = skip_digits(fraction);
    // A dot counts only with a digit on at least one side, so a lone "." still has no digits.
    if (has_digits || after != fraction) {
      has_digits = true;
      p = after;
    }
  }
  if (!has_digits) return 0.0;
  if (*p == 'e' || *p == 'E') {
    const char* q = p + 1;
    if (*q == '+' || *q == '-') ++q;
    const char* exponent_end = skip_digits(q);
    // An exponent counts only with digits after it: "1e" and "2e+" keep just the mantissa, giving
    // 1 and 2.
    if (exponent_end != q) p = exponent_end;
  }
  // The prefix holds only decimal syntax, so the C library converts it correctly rounded and
  // cannot take it for hexadecimal, "inf" or "nan".
  const std::string number(start, p);
  return std::strtod(number.c_str(), nullptr);
}

// Reads an optional sign and leading digits and stops at the first other character. "3.7" gives 3;
// "-" and "abc" give 0.
int32_t parse_integer(const char* text) {
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t magnitude = 0;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Clamping at INT32_MAX + 1 on every digit keeps the int64_t from overflowing however long the
    // digit string is. That same value, negated, is exactly INT32_MIN.
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) magnitude = static_cast<int64_t>(INT32_MAX) + 1;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  // So "99999999999" gives INT32_MAX and "-99999999999" gives INT32_MIN.
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Truncates toward zero, so 232.76 gives 232 and -1.9 gives -1. NaN gives 0, and both limits are
// reached inclusively.
int32_t saturating_truncate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// The curve is squared, so it starts at 0 and grows fast. x = 20 gives exp(0.2) - 1 = 0.2214,
// times 0.58198 = 0.1289, squared 0.0166, which the summary shows as 1.66 pct.
float threshold_from_number(double x) {
  const double root = (std::exp(x * wide(kThresholdExponentScale)) - 1.0) * wide(kThresholdScale);
  return to_single(root * root);
}

// x = 0 gives exp(0) - 0.9 = 0.1. x = 35 gives exp(2.45) - 0.9 = 10.69, shown in the summary as
// 10.7 ms.
float simple_attack_from_number(double x) {
  return to_single(std::exp(x * wide(kSimpleAttackScale)) - wide(kTimeOffset));
}

float advanced_attack_from_number(double x) {
  return to_single(std::exp(x * wide(kAdvancedAttackScale)) - wide(kTimeOffset));
}

// x = 60 gives exp(4.566) - 0.9 = 95.3.
float release_from_number(double x) {
  return to_single(std::exp(x * wide(kReleaseScale)) - wide(kTimeOffset));
}

// Linear: x = 40 gives 4.0, which the summary shows as 400.0 pct.
float simple_gain_from_number(double x) { return to_single(x * wide(kSimpleGainScale)); }

float advanced_gain_from_number(double x) { return to_single(x * kAdvancedGainScale); }

// x = 50 gives 0.5.
float ratio_from_number(double x) { return to_single(x * kRatioScale); }

// Exponential in the setting: 35 gives exp(5.45) = 232.76, truncated to 232 Hz; 100 gives exp(10),
// 22026 Hz.
int32_t split_frequency_hz(float split_setting) {
  return saturating_truncate(
      std::exp(wide(split_setting) * wide(kSplitSlope) + wide(kSplitOffset)));
}

// Writes to standard output with printf. Thresholds, gains and bass width are multiplied by 100 to
// show percent; times are printed as stored.
void print_settings_summary(const BlockSettings& s, const SummaryExtras& extras) {
  const double percent = wide(kPercent);
  std::printf("split frequency ......... : %d Hz\n", split_frequency_hz(extras.split_setting));
  std::printf("split filter steepness .. : %d pct.\n", extras.steepness_percent);
  std::printf("threshold high .......... : %4.2f pct.\n", wide(s.hi_thresh) * percent);
  std::printf("threshold low ........... : %4.2f pct.\n", wide(s.lo_thresh) * percent);
  std::printf("attack time high ........ : %4.1f ms\n", wide(s.hi_attack));
  std::printf("attack time low ......... : %4.1f ms\n", wide(s.lo_attack));
  std::printf("release time high ....... : %4.1f ms\n", wide(s.hi_release));
  std::printf("release time low ........ : %4.1f ms\n", wide(s.lo_release));
  std::printf("output gain high ........ : %4.1f pct.\n", wide(s.hi_gain) * percent);
  std::printf("output gain low ......... : %4.1f pct.\n", wide(s.lo_gain) * percent);
  std::printf("bass stereo perspective . : %4.1f pct.\n", wide(s.lo_stereo) * percent);
  std::printf("auto equalizer .......... : %s", auto_eq_label(s.auto_eq));
  std::printf("attack curve type ....... : %s", s.attack_curve ? "logarithmic\n" : "linear\n");
  if (s.weighted_curve) std::printf("using weighted curve (this feature has bugs!)\n");
  // The linearity line appears only when the automatic equalizer is on.
  if (s.auto_eq != 0) {
    std::printf("ZedeRU linearity angle .. : %4.1f pct.\n", wide(s.eq_linearity));
  }
  std::printf("\n");
}

}  // namespace zelmar
