// The test oracle band_limited_peak against peaks known in closed form: if it read low, the
// ceiling tests that trust it would pass sounds that go over.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "band_limited_peak.h"

namespace {

using whole_program::band_limited_peak;

double level_db(double linear) { return 20.0 * std::log10(linear); }

// A tone of `cycles_per_frame` at `phase`, raised-cosine faded in and out over `fade` frames (a
// tone cut off hard rings above its height at the cuts), `channels` alike.
std::vector<float> faded_tone(size_t frames, double cycles_per_frame, double phase,
                              double amplitude, size_t fade, int channels) {
  std::vector<float> out;
  for (size_t i = 0; i < frames; ++i) {
    const double edge = std::min({1.0, double(i) / fade, double(frames - 1 - i) / fade});
    const double gain = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
    const double x = amplitude * gain * std::sin(2 * std::numbers::pi * cycles_per_frame * i + phase);
    for (int c = 0; c < channels; ++c) out.push_back(static_cast<float>(x));
  }
  return out;
}

TEST(BandLimitedPeak, ReadsPeaksKnownInClosedForm) {
  // One sample of 1 between silences: the wave is a sinc, whose peak is the sample itself.
  std::vector<float> impulse(4000, 0.0f);
  impulse[2000] = 1.0f;
  EXPECT_NEAR(band_limited_peak(impulse, 1, 8), 1.0, 1e-3);

  // Two neighbouring samples of 1: sinc(t) + sinc(t - 1) peaks halfway, at 4 / pi (+2.1 dB),
  // where no sample lies.
  std::vector<float> pair(4000, 0.0f);
  pair[2000] = pair[2001] = 1.0f;
  EXPECT_NEAR(level_db(band_limited_peak(pair, 1, 8)), level_db(4.0 / std::numbers::pi), 0.01);

  // A quarter-rate tone at 45 degrees: every sample at 0.707 of the wave, whose crests fall
  // halfway between them: the peak is the tone's height, 3 dB over its samples; in the second of
  // two channels as in the first.
  const std::vector<float> quarter = faded_tone(20000, 0.25, std::numbers::pi / 4, 0.5, 4000, 2);
  EXPECT_NEAR(level_db(band_limited_peak(quarter, 2, 4)), level_db(0.5), 0.01);
  std::vector<float> right_only = quarter;
  for (size_t i = 0; i < right_only.size(); i += 2) right_only[i] = 0.0f;
  EXPECT_NEAR(level_db(band_limited_peak(right_only, 2, 4)), level_db(0.5), 0.01);

  // Tones whose crests all fall between the frames, so that no sample comes within 0.6 dB of the
  // wave's height (0.25 of the rate above; a sixth, -1.25 dB; three eighths, -0.69 dB).
  const struct {
    double cycles_per_frame;
    double phase;  // puts a crest halfway between two frames
  } tones[] = {{1.0 / 6, std::numbers::pi / 3}, {0.375, std::numbers::pi / 8}};
  for (const auto& t : tones) {
    const std::vector<float> tone = faded_tone(20000, t.cycles_per_frame, t.phase, 0.8, 4000, 1);
    EXPECT_NEAR(level_db(band_limited_peak(tone, 1, 8)), level_db(0.8), 0.01) << t.cycles_per_frame;
  }
}

}  // namespace
