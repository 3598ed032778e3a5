/*
 * Prints the block settings as a table of dotted labels on standard output. Fractions become
 * percentages, and the split setting becomes a whole frequency in hertz. The auto-equalizer level
 * picks a strength label and decides whether the linearity line appears.
 */
#include "cli/summary.h"

#include <cmath>
#include <cstdio>

#include "cli/numbers.h"
#include "dsp/block/shaping.h"
#include "dsp/precision.h"

namespace zelmar {
namespace {

constexpr float kPercent = 100.0f;

// Each label carries its own line break because the printf using it has none. For example, 65
// gives "ON (medium)". A value outside 0..100 prints nothing, so the next label joins this line.
const char* auto_eq_label(int32_t auto_eq) {
  if (auto_eq == 0) return "OFF\n";
  if (auto_eq >= 1 && auto_eq <= 49) return "ON (soft)\n";
  if (auto_eq >= 50 && auto_eq <= 79) return "ON (medium)\n";
  if (auto_eq >= 80 && auto_eq <= 99) return "ON (hard)\n";
  if (auto_eq == 100) return "ON (extreme precision)\n";
  return "";  // out of range: no label, not even the line break
}

}  // namespace

int32_t split_frequency_hz(float split_setting) {
  // Takes exp of the crossover's log-frequency, computed in wide precision, to get hertz, then
  // truncates it to a whole number.
  return saturating_truncate(std::exp(log_crossover_frequency(wide(split_setting))));
}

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
  if (s.auto_eq != 0) {
    // Printed as stored, without the multiplication by 100 that the other pct. lines get.
    std::printf("ZedeRU linearity angle .. : %4.1f pct.\n", wide(s.eq_linearity));
  }
  std::printf("\n");
}

}  // namespace zelmar
