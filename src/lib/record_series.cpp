#include "lib/record_series.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/block/shaping.h"
#include "dsp/constants.h"
#include "dsp/precision.h"
#include "report/spectrum.h"

namespace zelmar {
namespace {

// A gain (1.0 = unchanged) in dB; a gain of 0 or less, or not a number, has no level.
double gain_db(float gain) {
  return gain > 0.0f ? 20.0 * std::log10(static_cast<double>(gain))
                     : std::numeric_limits<double>::quiet_NaN();
}

}  // namespace

// Half block h of the output is the cross-fade of window h's second half and window h + 1's first
// half (the last one has only the former), so its deepest gain is the lower of the two.
std::vector<report::GainSeries> gain_reduction(const std::vector<WindowDeepestGains>& windows) {
  // Lanes hi_left, lo_left, hi_right, lo_right, shown high band first.
  const struct {
    const char* name;
    int lane;
  } bands[] = {{"high band, left", 0}, {"high band, right", 2}, {"low band, left", 1},
               {"low band, right", 3}};
  std::vector<report::GainSeries> series;
  for (const auto& band : bands) {
    report::GainSeries s{band.name, {}};
    for (size_t h = 0; h < windows.size(); ++h) {
      float deepest = windows[h].second_half[band.lane];
      if (h + 1 < windows.size()) deepest = std::min(deepest, windows[h + 1].first_half[band.lane]);
      s.db.push_back(gain_db(deepest));
    }
    series.push_back(std::move(s));
  }
  return series;
}

// The correction per bin is the factor of each element pair (eq_factor in shaping.h).
std::vector<report::FrequencyPoint> eq_correction(const std::vector<float>& eq_curve) {
  std::vector<double> per_bin(BLOCK_FRAMES / 2, std::numeric_limits<double>::quiet_NaN());
  for (int k = 1; k < BLOCK_FRAMES / 2; ++k) {
    const double factor = std::fabs(eq_factor(eq_curve.data(), 2 * k));
    if (factor > 0.0 && std::isfinite(factor)) per_bin[k] = 20.0 * std::log10(factor);
  }
  return report::band_means(per_bin, wide(SAMPLE_RATE) / BLOCK_FRAMES);
}

}  // namespace zelmar
