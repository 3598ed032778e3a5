/*
 * Turns command-line text into numbers, maps the user's 0..100 numbers into processing units, and
 * builds and prints the settings summary. parse_number and parse_integer read only a leading
 * decimal prefix and fall back to 0 where there is none. The *_from_number conversions do their
 * arithmetic in double, widening the single-precision constants with wide(), and round once with
 * to_single. settings_summary_lines turns a BlockSettings plus SummaryExtras into name/value
 * lines, and print_settings_summary only lays those lines out.
 */
#include "app/settings.h"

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

// The cast to unsigned char matters because std::isspace is undefined for negative char values
// other than EOF.
bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* p) {
  while (is_digit(*p)) ++p;
  return p;
}

// Each label carries its own line break; settings_summary_lines strips it and keeps only whether
// one was there.
const char* auto_eq_label(int32_t auto_eq) {
  if (auto_eq == 0) return "OFF\n";
  if (auto_eq >= 1 && auto_eq <= 49) return "ON (soft)\n";
  if (auto_eq >= 50 && auto_eq <= 79) return "ON (medium)\n";
  if (auto_eq >= 80 && auto_eq <= 99) return "ON (hard)\n";
  if (auto_eq == 100) return "ON (extreme precision)\n";
  return "";  // out of range: no label, not even the line break
}

}  // namespace

// Scans the accepted syntax by hand and hands only that prefix to strtod. A point counts only with
// a digit on one side: "5." and ".5" read as numbers, while "." and "-.e3" read as 0. An exponent
// marker with no digits after it is left out, so "2e" and "2e+" read as 2.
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
    if (exponent_end != q) p = exponent_end;
  }
  // The prefix holds only decimal syntax, so the C library converts it correctly rounded and
  // cannot take it for hexadecimal, "inf" or "nan".
  const std::string number(start, p);
  return std::strtod(number.c_str(), nullptr);
}

int32_t parse_integer(const char* text) {
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  // A sign with no digits after it still reads as 0.
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t magnitude = 0;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // The cap at 2^31 keeps the loop from overflowing on long digit strings and still lets
    // "-2147483648" reach INT32_MIN. A positive 2^31, or a string such as "99999999999", is
    // brought down to INT32_MAX by the check below.
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) magnitude = static_cast<int64_t>(INT32_MAX) + 1;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// The limits are compared as exact doubles, so 2147483647.9 gives INT32_MAX, -2147483648.5 gives
// INT32_MIN and infinities take the limit branches. Inside the range the cast truncates toward
// zero, so -3.7 gives -3.
int32_t saturating_truncate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

// Squares a scaled e^(x*0.01)-1, so x = 0 gives exactly 0 and, for x ≥ 0, a larger x gives a
// larger threshold.
float threshold_from_number(double x) {
  const double root = (std::exp(x * wide(kThresholdExponentScale)) - 1.0) * wide(kThresholdScale);
  return to_single(root * root);
}

// With x = 0 the result is 1 minus the time offset, about 0.1 ms; this form and the advanced
// attack and release forms differ only in their exponent scale.
float simple_attack_from_number(double x) {
  return to_single(std::exp(x * wide(kSimpleAttackScale)) - wide(kTimeOffset));
}

float advanced_attack_from_number(double x) {
  return to_single(std::exp(x * wide(kAdvancedAttackScale)) - wide(kTimeOffset));
}

float release_from_number(double x) {
  return to_single(std::exp(x * wide(kReleaseScale)) - wide(kTimeOffset));
}

float simple_gain_from_number(double x) { return to_single(x * wide(kSimpleGainScale)); }

float advanced_gain_from_number(double x) { return to_single(x * kAdvancedGainScale); }

float ratio_from_number(double x) { return to_single(x * kRatioScale); }

// Example: the default setting 35 gives e^(0.07*35+3) = e^5.45 ≈ 232.8, shown as 232 Hz.
int32_t split_frequency_hz(float split_setting) {
  return saturating_truncate(
      std::exp(wide(split_setting) * wide(kSplitSlope) + wide(kSplitOffset)));
}

namespace {

// printf into a string.
template <typename... Values>
std::string formatted(const char* format, Values... values) {
  // snprintf cuts off output longer than 127 characters and always terminates the buffer.
  char text[128];
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

// The dotted name column of the summary: the name, a space and dots up to this width.
constexpr size_t kSummaryNameWidth = 25;

}  // namespace

std::vector<SummaryLine> settings_summary_lines(const BlockSettings& s,
                                                const SummaryExtras& extras) {
  // Ratios are shown as percentages: a threshold of 0.5 prints as "50.00 pct.".
  const double percent = wide(kPercent);
  std::vector<SummaryLine> lines = {
      {"split frequency", formatted("%d Hz", split_frequency_hz(extras.split_setting))},
      {"split filter steepness", formatted("%d pct.", extras.steepness_percent)},
      {"threshold high", formatted("%4.2f pct.", wide(s.hi_thresh) * percent)},
      {"threshold low", formatted("%4.2f pct.", wide(s.lo_thresh) * percent)},
      {"attack time high", formatted("%4.1f ms", wide(s.hi_attack))},
      {"attack time low", formatted("%4.1f ms", wide(s.lo_attack))},
      {"release time high", formatted("%4.1f ms", wide(s.hi_release))},
      {"release time low", formatted("%4.1f ms", wide(s.lo_release))},
      {"output gain high", formatted("%4.1f pct.", wide(s.hi_gain) * percent)},
      {"output gain low", formatted("%4.1f pct.", wide(s.lo_gain) * percent)},
      {"bass stereo perspective", formatted("%4.1f pct.", wide(s.lo_stereo) * percent)},
  };
  // An auto_eq outside 0..100 has no label, and its line no line break.
  std::string eq_label = auto_eq_label(s.auto_eq);
  const bool eq_line_break = !eq_label.empty();
  // pop_back removes the label's own trailing line break; print_settings_summary adds one back
  // when line_break is set.
  if (eq_line_break) eq_label.pop_back();
  lines.push_back({"auto equalizer", eq_label, eq_line_break});
  lines.push_back({"attack curve type", s.attack_curve ? "logarithmic" : "linear"});
  if (s.weighted_curve) lines.push_back({"", "using weighted curve (this feature has bugs!)"});
  // The linearity line appears whenever auto_eq is not 0, out-of-range strengths included.
  if (s.auto_eq != 0) {
    lines.push_back({"ZedeRU linearity angle", formatted("%4.1f pct.", wide(s.eq_linearity))});
  }
  return lines;
}

void print_settings_summary(const BlockSettings& s, const SummaryExtras& extras) {
  for (const SummaryLine& line : settings_summary_lines(s, extras)) {
    if (!line.name.empty()) {
      std::string name = line.name + " ";
      // Example: "split frequency " is 16 characters, so 9 dots follow. A name of 24 characters or
      // more gets no dots and pushes the colon further right.
      if (name.size() < kSummaryNameWidth) name.append(kSummaryNameWidth - name.size(), '.');
      std::printf("%s : ", name.c_str());
    }
    // A line without a name, such as the weighted-curve note, prints only its value.
    std::printf("%s%s", line.value.c_str(), line.line_break ? "\n" : "");
  }
  std::printf("\n");
}

}  // namespace zelmar
