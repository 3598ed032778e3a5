/*
 * Formats a LoudnessOutcome as a readable line, or as nine space-separated numbers that the parser
 * reads back. It also writes and reads a list of block energies. The field writer and the parser
 * must agree on the order of the nine values. %.17g keeps each double exact across the round trip,
 * and strtod accepts the nan and inf text that printf writes for non-finite values.
 */
#include "dsp/loudness/loudness_outcome.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelmar {
namespace {

std::string figure(double value, const char* format) {
  // A non-finite value, such as the NaN loudness of silence, prints as "n/a".
  if (!std::isfinite(value)) return "n/a";
  char text[32];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

}  // namespace

std::string loudness_outcome_line(const LoudnessOutcome& o) {
  std::string line = "loudness: " + figure(o.input_lufs, "%.1f") + " -> " +
                     figure(o.output_lufs, "%.1f") + " LUFS, gain " + figure(o.gain_db, "%+.1f") +
                     " dB, ";
  if (o.limited) {
    line += "limited (max " + figure(o.deepest_limiting_db, "%.1f") + " dB, " +
            figure(o.limited_percent, "%.1f") + " % of samples)";
  } else {
    line += "linear";
  }
  return line + ", true peak " + figure(o.output_true_peak_dbtp, "%.1f") + " dBTP";
}

std::string loudness_outcome_fields(const LoudnessOutcome& o) {
  // Plain formatting rather than a string stream: the helper runs it in its sandbox, where the
  // sanitizers' checks of a stream's type would need calls the sandbox refuses.
  char text[400];
  // Nine numbers of at most about 24 characters each, plus spaces, fit well within 400 bytes.
  std::snprintf(text, sizeof text, "%d %.17g %.17g %.17g %d %.17g %.17g %.17g %.17g",
                o.measured ? 1 : 0, o.input_lufs, o.input_true_peak_dbtp, o.gain_db,
                o.limited ? 1 : 0, o.deepest_limiting_db, o.limited_percent, o.output_lufs,
                o.output_true_peak_dbtp);
  return text;
}

bool parse_loudness_outcome(const std::string& fields, LoudnessOutcome& o) {
  // strtod, unlike stream extraction, reads "nan" and "-inf" back.
  const char* at = fields.c_str();
  double values[9];
  for (double& value : values) {
    char* end = nullptr;
    value = std::strtod(at, &end);
    // With fewer than nine numbers the result is false and `o` is left untouched, since it is
    // written only after the loop; text after the ninth number is ignored.
    if (end == at) return false;
    at = end;
  }
  // Any nonzero number reads as true.
  o.measured = values[0] != 0.0;
  o.input_lufs = values[1];
  o.input_true_peak_dbtp = values[2];
  o.gain_db = values[3];
  o.limited = values[4] != 0.0;
  o.deepest_limiting_db = values[5];
  o.limited_percent = values[6];
  o.output_lufs = values[7];
  o.output_true_peak_dbtp = values[8];
  return true;
}

std::string block_energies_text(const std::vector<double>& blocks) {
  std::string text;
  char number[32];
  for (const double energy : blocks) {
    // The separating space goes only between numbers, so an empty list gives an empty string.
    std::snprintf(number, sizeof number, text.empty() ? "%.17g" : " %.17g", energy);
    text += number;
  }
  return text;
}

bool parse_block_energies(const std::string& text, std::vector<double>& blocks) {
  blocks.clear();
  const char* at = text.c_str();
  for (;;) {
    while (*at == ' ') ++at;
    // The list ends at the end of the text or at a newline; empty text gives an empty list and
    // true.
    if (*at == '\0' || *at == '\n') return true;
    char* end = nullptr;
    const double energy = std::strtod(at, &end);
    // On text that is not a number, the result is false and `blocks` keeps the numbers read so
    // far.
    if (end == at) return false;
    blocks.push_back(energy);
    at = end;
  }
}

}  // namespace zelmar
