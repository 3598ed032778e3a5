/*
 * Builds the settings summary as a list of named lines from the record and its extras, then
 * renders it with a dotted name column. Values are formatted through a fixed 128-byte buffer, and
 * the auto equalizer's label decides whether its line ends with a break.
 */
#include "settings/summary.h"

#include <cmath>
#include <cstdio>

#include "settings/numbers.h"
#include "dsp/block/shaping.h"
#include "dsp/precision.h"

namespace zelmar {
namespace {

constexpr float kPercent = 100.0f;

// The dotted name column of the summary: the name, a space and dots up to this width.
constexpr size_t kSummaryNameWidth = 25;

// printf into a string.
template <typename... Values>
std::string formatted(const char* format, Values... values) {
  char text[128];
  // snprintf truncates anything longer than 127 characters, so a longer value is cut short rather
  // than overflowing.
  std::snprintf(text, sizeof text, format, values...);
  return text;
}

const char* auto_eq_label(int32_t auto_eq) {
  if (auto_eq == 0) return "OFF\n";
  // Strengths from 1 to 99 are banded by closed ranges. Negative values and values above 100 fall
  // through to the empty label.
  if (auto_eq >= 1 && auto_eq <= 49) return "ON (soft)\n";
  if (auto_eq >= 50 && auto_eq <= 79) return "ON (medium)\n";
  if (auto_eq >= 80 && auto_eq <= 99) return "ON (hard)\n";
  if (auto_eq == 100) return "ON (extreme precision)\n";
  return "";  // out of range: no label, not even the line break
}

}  // namespace

int32_t split_frequency_hz(float split_setting) {
  // Goes through the block processor's log crossover, so the shown frequency follows the same
  // curve as processing (35 gives e^5.45, about 232.8, shown as 232).
  return saturating_truncate(std::exp(log_crossover_frequency(wide(split_setting))));
}

std::vector<SummaryLine> settings_summary_lines(const BlockSettings& s,
                                                const SummaryExtras& extras) {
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
  // The stored label carries its own line break; it is cut off here and kept as a flag, so an
  // empty label yields a line with no break and the next line joins it.
  std::string eq_label = auto_eq_label(s.auto_eq);
  const bool eq_line_break = !eq_label.empty();
  if (eq_line_break) eq_label.pop_back();
  lines.push_back({"auto equalizer", eq_label, eq_line_break});
  lines.push_back({"attack curve type", s.attack_curve ? "logarithmic" : "linear"});
  if (s.weighted_curve) lines.push_back({"", "using weighted curve (this feature has bugs!)"});
  // The linearity line appears only when the equalizer is on.
  if (s.auto_eq != 0) {
    lines.push_back({"ZedeRU linearity angle", formatted("%4.1f pct.", wide(s.eq_linearity))});
  }
  return lines;
}

std::string settings_summary_text(const BlockSettings& s, const SummaryExtras& extras) {
  std::string text;
  for (const SummaryLine& line : settings_summary_lines(s, extras)) {
    if (!line.name.empty()) {
      // The name and a space are padded with dots to 25 characters ("split frequency " has 16, so
      // 9 dots follow); names that long or longer get none.
      std::string name = line.name + " ";
      if (name.size() < kSummaryNameWidth) name.append(kSummaryNameWidth - name.size(), '.');
      text += name + " : ";
    }
    text += line.value;
    if (line.line_break) text += '\n';
  }
  // The extra break leaves the blank line that ends the summary.
  return text + '\n';
}

}  // namespace zelmar
