// Peaks between the samples, the band limit and the true-peak limiter: what a tone's oversampled
// peak is, that the answers do not depend on how the sound is cut into pieces nor stereo on how
// mono is, which tones the band limit keeps, and that the limiter holds a hard case under its
// ceiling without shifting or shortening the sound.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

#include "dsp/loudness/band_limit.h"
#include "dsp/loudness/oversampled_peaks.h"
#include "dsp/loudness/true_peak_limiter.h"

namespace {

using namespace zelmar;

constexpr double kRate = 44100.0;

// Interleaved stereo: a tone at `cycles_per_frame` of the rate with a phase offset, both channels,
// faded in and out over 1000 frames (a tone cut off hard rings above its height at the cuts).
std::vector<float> tone(size_t frames, double cycles_per_frame, double phase, float amplitude) {
  std::vector<float> out(2 * frames);
  for (size_t i = 0; i < frames; ++i) {
    const double angle = 2.0 * std::numbers::pi * cycles_per_frame * double(i) + phase;
    const double edge = std::min<double>({1.0, double(i) / 1000.0, double(frames - 1 - i) / 1000.0});
    const double fade = 0.5 - 0.5 * std::cos(std::numbers::pi * edge);
    out[2 * i] = out[2 * i + 1] = amplitude * static_cast<float>(fade * std::sin(angle));
  }
  return out;
}

// Drum-like hits: a loud decaying burst every second over a quiet tone.
constexpr size_t kFirstHit = 1000;
constexpr size_t kHitEvery = 44100;
std::vector<float> drums(size_t frames, float hit) {
  std::vector<float> out = tone(frames, 220.0 / kRate, 0.0, 0.05f);
  const size_t every = kHitEvery;
  for (size_t start = kFirstHit; start < frames; start += every) {
    for (size_t i = 0; i < 2000 && start + i < frames; ++i) {
      const float decay = std::exp(-float(i) / 300.0f);
      const float wave = std::sin(float(i) * 0.9f) * (i % 3 == 0 ? 1.0f : -0.8f);
      out[2 * (start + i)] += hit * decay * wave;
      out[2 * (start + i) + 1] += hit * decay * wave * 0.9f;
    }
  }
  return out;
}

// Interleaved frames (stereo unless told) times `gain`, through the limiter's band limit, given in
// pieces of 777.
std::vector<float> band_limited(const std::vector<float>& frames, float gain, int channels = 2) {
  std::vector<float> gained(frames.size());
  for (size_t i = 0; i < frames.size(); ++i) gained[i] = frames[i] * gain;
  BandLimit band_limit(channels);
  std::vector<float> out;
  const size_t count = gained.size() / channels;
  for (size_t at = 0; at < count; at += 777) {
    band_limit.add(gained.data() + channels * at, std::min<size_t>(777, count - at), out);
  }
  band_limit.finish(out);
  return out;
}

float true_peak(const std::vector<float>& frames, size_t piece, int channels = 2) {
  TruePeakMeter meter(channels);
  const size_t count = frames.size() / channels;
  for (size_t at = 0; at < count; at += piece) {
    meter.add(frames.data() + channels * at, std::min(piece, count - at));
  }
  return meter.finish();
}

std::vector<float> limited(const std::vector<float>& in, float gain, float ceiling, size_t piece,
                           TruePeakLimiter* keep = nullptr, int channels = 2) {
  TruePeakLimiter limiter(channels, kRate, gain, ceiling);
  std::vector<float> out;
  const size_t count = in.size() / channels;
  for (size_t at = 0; at < count; at += piece) {
    limiter.add(in.data() + channels * at, std::min(piece, count - at), out);
  }
  limiter.finish(out);
  if (keep != nullptr) *keep = limiter;
  return out;
}

TEST(TruePeak, QuarterRateToneAt45DegreesPeaksBetweenItsSamples) {
  // Every sample sits at +-0.707 of the wave's height; the crests fall halfway between samples.
  const std::vector<float> quarter = tone(8000, 0.25, std::numbers::pi / 4, 0.5f);
  EXPECT_NEAR(*std::max_element(quarter.begin(), quarter.end()), 0.5f * std::sqrt(0.5f), 1e-6);
  EXPECT_NEAR(level_db(true_peak(quarter, 4410)), level_db(0.5), 0.05);
  // Lower tones: the true peak is the tone's height, whatever the phase.
  for (const double hz : {997.0, 5000.0, 15000.0}) {
    for (const double phase : {0.0, 0.3, 1.1}) {
      EXPECT_NEAR(level_db(true_peak(tone(8000, hz / kRate, phase, 0.7f), 8000)), level_db(0.7), 0.2)
          << hz << " Hz, phase " << phase;
    }
  }
}

// A sine's true peak is its amplitude: at 44.1 and 48 kHz, up to 0.48 of the rate, whatever the
// phase, the meter reads it within 0.05 dB (a tone near half the rate has its crests anywhere
// between the frames, and its mirror image above half the rate close by).
TEST(TruePeak, SinesUpToNearlyHalfTheRateReadTheirAmplitudeWithin5Hundredths) {
  const double fractions[] = {0.003, 0.02, 0.05, 0.1,  0.15,  0.2,  0.25, 0.3,  0.33, 0.37,
                              0.4,   0.42, 0.44, 0.45, 0.455, 0.46, 0.465, 0.47, 0.475, 0.48};
  const double phases[] = {0.0, 0.4, std::numbers::pi / 4, 2.1};
  // The tones whose crests miss the frames by enough that their sample peak reads 0.1 dB or more
  // low: only on those does the check say anything about the meter's reading between frames.
  int crests_between_frames = 0;
  for (const double rate : {44100.0, 48000.0}) {
    for (const double fraction : fractions) {
      // A whole number of hertz, so that the crests wander over the frames.
      const double cycles_per_frame = std::round(fraction * rate) / rate;
      for (const double phase : phases) {
        const std::vector<float> sound = tone(12000, cycles_per_frame, phase, 0.5f);
        EXPECT_NEAR(level_db(true_peak(sound, 4096)), level_db(0.5), 0.05)
            << cycles_per_frame * rate << " Hz at " << rate << " Hz, phase " << phase;
        const float sample_peak = std::fabs(*std::max_element(
            sound.begin(), sound.end(), [](float a, float b) { return std::fabs(a) < std::fabs(b); }));
        if (level_db(sample_peak) <= level_db(0.5) - 0.1) ++crests_between_frames;
      }
    }
  }
  EXPECT_GE(crests_between_frames, 25);  // 28 of the 160
}

TEST(TruePeak, AnswersDoNotDependOnThePieces) {
  const std::vector<float> sound = drums(30000, 0.9f);
  const float whole = true_peak(sound, 30000);
  for (const size_t piece : {1u, 7u, 4096u}) EXPECT_EQ(true_peak(sound, piece), whole) << piece;
  const std::vector<float> reference = limited(sound, 2.0f, 0.8f, 30000);
  for (const size_t piece : {1u, 13u, 10000u}) {
    EXPECT_TRUE(limited(sound, 2.0f, 0.8f, piece) == reference) << piece;
  }
}

// Stereo is two mono sounds side by side: the band limit filters each channel as the mono sound it
// is, the meter reads the higher of the two, and the limiter's one gain gives a stereo sound of two
// equal channels what it gives the mono sound.
TEST(TruePeak, StereoIsTwoMonoSoundsSideBySide) {
  const std::vector<float> stereo = drums(30000, 0.9f);  // the right channel 0.9 of the left's hits
  std::vector<float> channel[2];
  for (size_t i = 0; i < stereo.size(); ++i) channel[i % 2].push_back(stereo[i]);
  const std::vector<float> band = band_limited(stereo, 1.5f);
  for (int c = 0; c < 2; ++c) {
    const std::vector<float> mono = band_limited(channel[c], 1.5f, 1);
    ASSERT_EQ(2 * mono.size(), band.size());
    for (size_t i = 0; i < mono.size(); ++i) ASSERT_EQ(band[2 * i + c], mono[i]) << c << " at " << i;
  }
  EXPECT_EQ(true_peak(stereo, 777),
            std::max(true_peak(channel[0], 777, 1), true_peak(channel[1], 777, 1)));
  std::vector<float> doubled;
  for (const float x : channel[1]) doubled.insert(doubled.end(), {x, x});
  const std::vector<float> mono = limited(channel[1], 2.0f, 0.8f, 777, nullptr, 1);
  const std::vector<float> both = limited(doubled, 2.0f, 0.8f, 777);
  ASSERT_EQ(both.size(), 2 * mono.size());
  for (size_t i = 0; i < mono.size(); ++i) {
    ASSERT_EQ(both[2 * i], mono[i]) << i;
    ASSERT_EQ(both[2 * i + 1], mono[i]) << i;
  }
}

TEST(TruePeakLimiter, HoldsDrumsPushed10DbPastTheirPeakUnderTheCeiling) {
  const std::vector<float> sound = drums(3 * 44100, 0.9f);
  const float push = static_cast<float>(db_to_linear(10.0));
  const float ceiling = static_cast<float>(db_to_linear(-1.0));
  TruePeakLimiter limiter(2, kRate, push, ceiling);
  const std::vector<float> out = limited(sound, push, ceiling, 4096, &limiter);
  ASSERT_EQ(out.size(), sound.size()) << "same length";
  EXPECT_LE(true_peak(out, 4096), ceiling * 1.0005f);
  EXPECT_GT(level_db(limiter.deepest_gain()), -25.0);
  EXPECT_LT(level_db(limiter.deepest_gain()), -5.0);
  EXPECT_GT(limiter.limited_frames(), 0);
  // Zero lag: where the limiter has let go (just before the next hit), the sound is the pushed
  // input band-limited, frame for frame.
  const std::vector<float> pushed = band_limited(sound, push);
  const size_t before_hit = kFirstHit + kHitEvery - 200;
  for (size_t i = before_hit; i < before_hit + 50; ++i) {
    EXPECT_EQ(out[2 * i], pushed[2 * i]) << i;
  }
}

TEST(TruePeakLimiter, SoundUnderTheCeilingOnlyGetsTheGainAndTheBandLimit) {
  const std::vector<float> sound = tone(20000, 1000.0 / kRate, 0.2, 0.3f);
  const std::vector<float> out = limited(sound, 2.0f, 0.9f, 1000);
  ASSERT_EQ(out.size(), sound.size());
  const std::vector<float> expected = band_limited(sound, 2.0f);
  for (size_t i = 0; i < sound.size(); ++i) ASSERT_EQ(out[i], expected[i]) << i;
}

// The band limit keeps tones up to 0.45 of the rate as they are (within 0.01 dB, not shifted) and
// takes 60 dB or more off tones from 0.49 of the rate on, where no meter of finite reach sees
// what an ideal converter makes between the samples.
TEST(BandLimit, KeepsTheBandUnshiftedAndTakesOffWhatLiesNearHalfTheRate) {
  const struct {
    double fraction;  // of the rate
    double most_db;   // the tone's level after, relative to before
    double least_db;
  } cases[] = {{0.01, 0.01, -0.01}, {0.2, 0.01, -0.01},  {0.4, 0.01, -0.01},
               {0.45, 0.01, -0.01}, {0.49, -60.0, -200.0}, {0.495, -60.0, -200.0},
               {0.4999, -60.0, -200.0}};
  for (const auto& c : cases) {
    // Cut off after an exact number of frames: the band limit must give the same length.
    const std::vector<float> sound = tone(20000, c.fraction, 0.3, 0.5f);
    const std::vector<float> out = band_limited(sound, 1.0f);
    ASSERT_EQ(out.size(), sound.size());
    // Away from the fades: the highest sample over a stretch is the tone's level (the crests
    // wander over the frames), and below 0.45 of the rate each frame is the tone's own.
    float before = 0.0f, after = 0.0f;
    for (size_t i = 4000; i < 16000; ++i) {
      before = std::max(before, std::fabs(sound[2 * i]));
      after = std::max(after, std::fabs(out[2 * i]));
      if (c.fraction <= 0.45) ASSERT_NEAR(out[2 * i], sound[2 * i], 0.0006) << c.fraction << " at " << i;
    }
    EXPECT_LE(level_db(after / before), c.most_db) << c.fraction;
    EXPECT_GE(level_db(after / before), c.least_db) << c.fraction;
  }
}

}  // namespace
