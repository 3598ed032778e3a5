/*
 * Turns text into numbers and numbers into processing values. `parse_number` and `parse_integer`
 * read only the leading numeric prefix of a string and return 0 when it has no digits.
 * `saturating_truncate` clamps doubles into int32. The `*_from_number` functions map a number to a
 * value: by an exponential curve for the threshold and the times, by a plain scale for the gains
 * and the ratio. Each computes in double and returns the result through `to_single`.
 */
#include "settings/numbers.h"

#include <cctype>
#include <climits>
#include <cmath>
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

bool is_blank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

const char* skip_digits(const char* p) {
  while (is_digit(*p)) ++p;
  return p;
}

}  // namespace

// Reads the longest decimal number at the start of the text, after blanks, and ignores any
// trailing text. Examples: a leading-blank 12.5e3x gives 12500, .5 gives 0.5, 5. gives 5, and 1e
// gives 1 because an exponent without digits is left off. An empty string, a lone sign or a lone
// point gives 0.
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

// Reads decimal digits after optional blanks and a sign, ignoring trailing text, and gives 0 when
// there are no digits. The result saturates, so 99999999999 gives INT32_MAX and -99999999999 gives
// INT32_MIN.
int32_t parse_integer(const char* text) {
  const char* p = text;
  while (is_blank(*p)) ++p;
  bool negative = false;
  if (*p == '+' || *p == '-') negative = *p++ == '-';
  int64_t magnitude = 0;
  for (; is_digit(*p); ++p) {
    magnitude = magnitude * 10 + (*p - '0');
    // Capping at INT32_MAX + 1 on every digit keeps the int64 from overflowing on long digit
    // strings. It still lets -2147483648 through exactly.
    if (magnitude > static_cast<int64_t>(INT32_MAX) + 1) magnitude = static_cast<int64_t>(INT32_MAX) + 1;
  }
  const int64_t value = negative ? -magnitude : magnitude;
  if (value > INT32_MAX) return INT32_MAX;
  return static_cast<int32_t>(value);
}

// Truncates toward zero, so 2.9 gives 2 and -2.9 gives -2. Out-of-range values saturate before the
// cast, because converting them to int32 would be undefined, and NaN gives 0.
int32_t saturating_truncate(double x) {
  if (std::isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);
}

float threshold_from_number(double x) {
  const double root = (std::exp(x * wide(kThresholdExponentScale)) - 1.0) * wide(kThresholdScale);
  // Squaring makes the result non-negative for any x, and x = 0 gives 0.
  return to_single(root * root);
}

float simple_attack_from_number(double x) {
  // The three time mappings share kTimeOffset, so x = 0 gives about 0.1 from each. The value then
  // grows exponentially with x at each mapping's own rate.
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

}  // namespace zelmar
