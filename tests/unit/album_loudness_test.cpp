// An album's loudness from its tracks' gating blocks, measured apart in the codec helper and gated
// together afterwards, against libebur128 gating the tracks' own meters together: the blocks are
// the library's, whatever pieces the sound comes in, and the gates are the library's. The
// program's own meter (KWeightedMeter, no library) gives the library's blocks to rounding.

#include <gtest/gtest.h>

#include <ebur128.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "block_meter.h"
#include "dsp/loudness/gated_loudness.h"
#include "dsp/loudness/k_weighted_meter.h"

namespace {

using zelmar::BlockMeter;
using zelmar::gated_loudness;

struct Track {
  int rate;
  int channels;
  double seconds;
  double level;  // linear, of the loudest part
};

// Noise whose level falls over 30 dB every 2 s, so that the relative gate leaves some blocks out.
std::vector<float> falling_noise(const Track& track, uint32_t seed) {
  const auto frames = static_cast<size_t>(track.seconds * track.rate);
  std::vector<float> samples(frames * static_cast<size_t>(track.channels));
  uint32_t state = seed;
  for (size_t i = 0; i < samples.size(); ++i) {
    state = state * 1664525u + 1013904223u;
    const double t = static_cast<double>(i / static_cast<size_t>(track.channels)) / track.rate;
    const double level = track.level * std::pow(10.0, -1.5 * std::fmod(t, 2.0));
    samples[i] = static_cast<float>(level * ((state >> 8) / 8388608.0 - 1.0));
  }
  return samples;
}

TEST(AlbumLoudness, BlocksGatedTogetherAreTheLibrarysAlbumLoudness) {
  const Track tracks[] = {
      {44100, 2, 7.25, 0.5}, {48000, 2, 3.03, 0.05}, {22050, 1, 0.95, 0.3}, {44100, 2, 0.3, 0.9},
  };
  std::vector<std::vector<double>> blocks;
  std::vector<ebur128_state*> meters;
  uint32_t seed = 7;
  for (const Track& track : tracks) {
    SCOPED_TRACE(track.seconds);
    const std::vector<float> samples = falling_noise(track, seed++);
    const size_t frames = samples.size() / static_cast<size_t>(track.channels);
    ebur128_state* library = ebur128_init(static_cast<unsigned>(track.channels),
                                          static_cast<unsigned long>(track.rate), EBUR128_MODE_I);
    ASSERT_NE(library, nullptr);
    ebur128_add_frames_float(library, samples.data(), frames);
    meters.push_back(library);
    // Pieces of any size, across the blocks' steps.
    BlockMeter meter(track.channels, track.rate);
    for (size_t at = 0, piece = 1; at < frames; at += piece, piece = piece * 3 % 2011 + 1) {
      ASSERT_TRUE(meter.add(samples.data() + at * static_cast<size_t>(track.channels),
                            std::min(piece, frames - at)));
    }
    blocks.push_back(meter.blocks());
    double own = 0;
    ASSERT_EQ(ebur128_loudness_global(library, &own), EBUR128_SUCCESS);
    if (std::isfinite(own)) {
      EXPECT_NEAR(gated_loudness(blocks.back()), own, 1e-9);
    } else {
      EXPECT_TRUE(blocks.back().empty()) << "a sound under one block has none";
      EXPECT_TRUE(std::isnan(gated_loudness(blocks.back())));
    }
  }
  double album = 0;
  ASSERT_EQ(ebur128_loudness_global_multiple(meters.data(), meters.size(), &album),
            EBUR128_SUCCESS);
  std::vector<const std::vector<double>*> all;
  for (const auto& track_blocks : blocks) all.push_back(&track_blocks);
  EXPECT_NEAR(gated_loudness(all), album, 1e-9);
  // Not simply the mean of the tracks' loudness: the quiet track weighs by its blocks.
  EXPECT_GT(std::fabs(gated_loudness(all) - (gated_loudness(blocks[0]) + gated_loudness(blocks[1])) / 2), 1.0);
  for (ebur128_state* meter : meters) ebur128_destroy(&meter);
}

TEST(AlbumLoudness, OwnMeterGivesTheLibrarysBlocksAtAnyRate) {
  const Track tracks[] = {
      {44100, 2, 5.25, 0.5}, {48000, 1, 3.03, 0.05}, {22050, 2, 2.5, 0.3}, {96000, 2, 1.7, 0.9},
      {8000, 1, 2.2, 1.0},   {44100, 2, 0.3, 0.9},
  };
  uint32_t seed = 11;
  for (const Track& track : tracks) {
    SCOPED_TRACE(track.rate);
    const std::vector<float> samples = falling_noise(track, seed++);
    const size_t frames = samples.size() / static_cast<size_t>(track.channels);
    BlockMeter library(track.channels, track.rate);
    ASSERT_TRUE(library.add(samples.data(), frames));
    zelmar::KWeightedMeter own(track.channels, track.rate);
    for (size_t at = 0, piece = 1; at < frames; at += piece, piece = piece * 5 % 1999 + 1) {
      own.add(samples.data() + at * static_cast<size_t>(track.channels),
              std::min(piece, frames - at));
    }
    ASSERT_EQ(own.blocks().size(), library.blocks().size());
    for (size_t b = 0; b < own.blocks().size(); ++b) {
      ASSERT_NEAR(own.blocks()[b] / library.blocks()[b], 1.0, 1e-9) << "block " << b;
    }
    if (library.blocks().empty()) {
      EXPECT_TRUE(std::isnan(own.integrated_lufs()));
    } else {
      EXPECT_NEAR(own.integrated_lufs(), gated_loudness(library.blocks()), 1e-8);
    }
  }
  // 16-bit samples read at 1/32768 a step.
  const Track stereo{44100, 2, 2.0, 0.5};
  const std::vector<float> floats = falling_noise(stereo, 3);
  std::vector<int16_t> shorts(floats.size());
  std::vector<float> stepped(floats.size());
  for (size_t i = 0; i < floats.size(); ++i) {
    shorts[i] = static_cast<int16_t>(std::lrint(floats[i] * 32767.0));
    stepped[i] = static_cast<float>(shorts[i] / 32768.0);
  }
  zelmar::KWeightedMeter from_shorts(2, 44100);
  zelmar::KWeightedMeter from_floats(2, 44100);
  from_shorts.add(shorts.data(), shorts.size() / 2);
  from_floats.add(stepped.data(), stepped.size() / 2);
  EXPECT_EQ(from_shorts.blocks(), from_floats.blocks());
}

TEST(AlbumLoudness, SilenceHasNoLoudness) {
  BlockMeter meter(2, 44100);
  const std::vector<float> silence(2 * 44100 * 2, 0.0f);
  ASSERT_TRUE(meter.add(silence.data(), silence.size() / 2));
  EXPECT_TRUE(meter.blocks().empty());
  EXPECT_TRUE(std::isnan(gated_loudness(std::vector<const std::vector<double>*>{&meter.blocks()})));
}

}  // namespace
