// The report's loudness meter against libebur128's own readings: the short-term loudness, made
// from readings of each tenth of a second, is the library's reading of the 3 s window; the true
// peak sees between the samples, whatever pieces the sound comes in.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include <ebur128.h>

#include "report/loudness.h"

namespace {

using zelmar::report::LoudnessMeter;
using zelmar::report::LoudnessResult;

constexpr int kRate = 44100;

// Stereo noise whose level steps every 0.7 s over 40 dB, with a silent second in the middle.
std::vector<float> stepped_noise(double seconds) {
  std::vector<float> frames(static_cast<size_t>(seconds * kRate) * 2);
  uint32_t state = 12345;
  for (size_t i = 0; i < frames.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = static_cast<double>(i / 2) / kRate;
    const double level = (t > 5.0 && t < 6.0) ? 0.0 : std::pow(10.0, -2.0 * std::fmod(t, 1.4) / 1.4);
    frames[i] = static_cast<float>(level * ((state >> 8) / 8388608.0 - 1.0));
  }
  return frames;
}

TEST(ReportLoudness, ShortTermReadingsAreTheLibrarysOwn) {
  const std::vector<float> frames = stepped_noise(12.3);
  const size_t frame_count = frames.size() / 2;
  LoudnessMeter meter(kRate, 2);
  for (size_t at = 0; at < frame_count; at += 1234) {
    meter.add(frames.data() + 2 * at, std::min<size_t>(1234, frame_count - at));
  }
  const LoudnessResult result = meter.result();

  // The library's 3 s reading every 0.1 s from 3 s on; the series keeps every fifth.
  ebur128_state* library = ebur128_init(2, kRate, EBUR128_MODE_S);
  ASSERT_NE(library, nullptr);
  std::vector<double> series;
  double highest = -HUGE_VAL;
  for (size_t at = 0, readings = 0; at + kRate / 10 <= frame_count; at += kRate / 10) {
    ebur128_add_frames_float(library, frames.data() + 2 * at, kRate / 10);
    if (at + kRate / 10 < 3 * static_cast<size_t>(kRate)) continue;
    double reading = 0;
    ASSERT_EQ(ebur128_loudness_shortterm(library, &reading), EBUR128_SUCCESS);
    highest = std::max(highest, reading);
    if (readings++ % 5 == 0) series.push_back(reading);
  }
  ebur128_destroy(&library);

  ASSERT_EQ(result.short_term_lufs.size(), series.size());
  for (size_t i = 0; i < series.size(); ++i) {
    SCOPED_TRACE(i);
    if (std::isinf(series[i])) {
      EXPECT_TRUE(std::isnan(result.short_term_lufs[i]));
    } else {
      EXPECT_NEAR(result.short_term_lufs[i], series[i], 1e-9);
    }
  }
  EXPECT_NEAR(result.max_short_term_lufs, highest, 1e-9);
}

// A quarter-rate tone at 45 degrees: every sample lies at 0.707 of the wave's peak (its abrupt
// start and end overshoot that peak a little).
TEST(ReportLoudness, TruePeakSeesBetweenTheSamplesInAnyPieces) {
  std::vector<float> floats(2 * kRate);
  std::vector<int16_t> shorts(floats.size());
  for (size_t i = 0; i < floats.size(); ++i) {
    const double phase = M_PI / 2 * static_cast<double>(i / 2) + M_PI / 4;
    floats[i] = static_cast<float>(0.5 * std::sin(phase));
    shorts[i] = static_cast<int16_t>(std::lround(floats[i] * 32768.0f));
  }
  LoudnessMeter whole(kRate, 2);
  whole.add(floats.data(), floats.size() / 2);
  LoudnessMeter pieces(kRate, 2);
  for (size_t at = 0; at < shorts.size() / 2; at += 7) {
    pieces.add(shorts.data() + 2 * at, std::min<size_t>(7, shorts.size() / 2 - at));
  }
  for (const LoudnessResult& result : {whole.result(), pieces.result()}) {
    EXPECT_NEAR(result.sample_peak_dbfs, -9.03, 0.01);
    EXPECT_NEAR(result.true_peak_dbtp, -6.02, 0.15);
  }
}

}  // namespace
