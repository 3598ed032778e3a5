// The first half of the block processor: conversion, spectral shaping and the band split.
// Most tests work on packed spectra (shape_spectra or one step), where the rules are stated.

#include "dsp/block/shaping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "dsp/settings.h"
#include "dsp/state.h"

namespace {

using namespace zelmar;

constexpr int kN = BLOCK_FRAMES;

// Each case starts from its own freshly initialised state, so nothing one case writes reaches the
// next.
ProcessorState fresh_state() {
  ProcessorState state;
  init_processor_state(state);
  return state;
}

// Fills both work arrays with a spectrum of values between 0.5 and 1.5 (never zero).
void fill_spectrum(ProcessorState& state) {
  // The fixed seed gives the same spectrum on every run, as the exact comparisons need; the 0.5
  // floor keeps every value nonzero for the relative error in HighPlusLowEqualsTheShapedSpectrum.
  std::mt19937 generator(7);
  std::uniform_real_distribution<float> value(0.5f, 1.5f);
  for (int i = 0; i < kN; ++i) {
    state.work_left[i] = value(generator);
    state.work_right[i] = value(generator);
  }
}

// Only these three fields are set; the rest keep their BlockSettings defaults. A linearity of 100
// is the one whose exponent of 0.3 DefaultExponentLiftsHighIndicesAndLowersIndexOne checks.
BlockSettings with_eq(int auto_eq, bool weighted_curve = false, float eq_linearity = 100.0f) {
  BlockSettings settings;
  settings.auto_eq = auto_eq;
  settings.weighted_curve = weighted_curve;
  settings.eq_linearity = eq_linearity;
  return settings;
}

// Whatever the EQ, weighting or linearity, a silent block must leave all four bands as exact
// zeros, not tiny residues, and the 3.0 curve checks that the EQ cannot turn zero into anything
// else.
TEST(ShapeAndSplit, SilenceGivesFourExactlyZeroBands) {
  const BlockSettings cases[] = {with_eq(0), with_eq(50, true), with_eq(100, false, 150.0f),
                                 with_eq(0, true, 30.0f)};
  for (const BlockSettings& settings : cases) {
    ProcessorState state = fresh_state();
    // Leftovers from an earlier block must not leak into this one.
    for (auto* band : {&state.work_left, &state.work_right, &state.low_left, &state.low_right}) {
      std::fill(band->begin(), band->end(), 1.0f);
    }
    std::fill(state.eq_curve.begin(), state.eq_curve.end(), 3.0f);
    shape_and_split(state, settings);
    for (auto* band : {&state.work_left, &state.work_right, &state.low_left, &state.low_right}) {
      const auto nonzero = std::find_if(band->begin(), band->end(), [](float x) { return x != 0.0f; });
      EXPECT_EQ(nonzero, band->end()) << "auto_eq " << settings.auto_eq << ": index "
                                      << (nonzero - band->begin());
    }
  }
}

// With auto_eq 0 the DC entry is moved, not scaled: it reaches the low band bit for bit and leaves
// an exact zero in the high band, whatever the weighting or linearity.
TEST(ShapeSpectra, WithoutEqTheDcTermReachesTheLowBandUnchanged) {
  const BlockSettings cases[] = {with_eq(0), with_eq(0, true), with_eq(0, false, 150.0f)};
  for (const BlockSettings& settings : cases) {
    ProcessorState state = fresh_state();
    fill_spectrum(state);
    // Read first, as shape_spectra rewrites the arrays in place.
    const float dc_left = state.work_left[0];
    const float dc_right = state.work_right[0];
    shape_spectra(state, settings);
    EXPECT_EQ(state.low_left[0], dc_left);
    EXPECT_EQ(state.low_right[0], dc_right);
    EXPECT_EQ(state.work_left[0], 0.0f);
    EXPECT_EQ(state.work_right[0], 0.0f);
  }
}

// With auto_eq above zero, indices 0 to 10 of all four bands end as zero for a curve level of 0, a
// tiny one or a large one; index 11 shows that the clearing stops there.
TEST(ShapeSpectra, WithEqIndicesZeroToTenOfBothBandsAreZero) {
  const BlockSettings cases[] = {with_eq(1), with_eq(100), with_eq(25, true)};
  for (const float level : {0.0f, 0.001f, 40.0f}) {
    for (const BlockSettings& settings : cases) {
      ProcessorState state = fresh_state();
      fill_spectrum(state);
      std::fill(state.eq_curve.begin(), state.eq_curve.end(), level);
      shape_spectra(state, settings);
      for (int i = 0; i <= 10; ++i) {
        EXPECT_EQ(state.work_left[i], 0.0f) << "index " << i;
        EXPECT_EQ(state.work_right[i], 0.0f) << "index " << i;
        EXPECT_EQ(state.low_left[i], 0.0f) << "index " << i;
        EXPECT_EQ(state.low_right[i], 0.0f) << "index " << i;
      }
      EXPECT_NE(state.low_left[11], 0.0f) << "the ramp reopens at index 11";
    }
  }
}

TEST(SplitBands, PairsUpToTheSplitFrequencyGoWhollyToTheLowBand) {
  struct Case {
    int split_freq;
    int last_low_j;  // the last odd j whose pair (j - 1, j) has no high-band share
  };
  // Even at split 0 the pairs (0,1) to (6,7) stay wholly in the low band.
  const Case cases[] = {{0, 7}, {35, 85}, {100, kN / 2 - 9}};
  for (const Case& c : cases) {
    ProcessorState state = fresh_state();
    // The high band (work_left) and the low band both start at 1.0, so a low entry still at 1.0
    // with a high entry of 0.0 means the pair went wholly low.
    std::fill(state.work_left.begin(), state.work_left.end(), 1.0f);
    std::fill(state.low_left.begin(), state.low_left.end(), 1.0f);
    split_bands(c.split_freq, 0.4f, state.work_left.data(), state.work_right.data(),
                state.low_left.data(), state.low_right.data());
    for (int i = 0; i <= c.last_low_j; ++i) {
      ASSERT_EQ(state.work_left[i], 0.0f) << "split " << c.split_freq << ", index " << i;
      ASSERT_EQ(state.low_left[i], 1.0f) << "split " << c.split_freq << ", index " << i;
    }
    // The next pair is shared at once: both its entries gain a high part and its odd entry gives
    // up some of the low one.
    EXPECT_GT(state.work_left[c.last_low_j + 1], 0.0f) << "split " << c.split_freq;
    EXPECT_GT(state.work_left[c.last_low_j + 2], 0.0f) << "split " << c.split_freq;
    EXPECT_LT(state.low_left[c.last_low_j + 2], 1.0f) << "split " << c.split_freq;
  }
}

TEST(SplitBands, HighPlusLowEqualsTheShapedSpectrum) {
  struct Case {
    int split_freq;
    float split_slope;
  };
  const Case cases[] = {{35, 0.4f}, {0, 0.0f}, {100, 1.0f}, {60, 0.7f}};
  for (const Case& c : cases) {
    ProcessorState state = fresh_state();
    fill_spectrum(state);
    const RunVector<float> shaped = state.work_left;
    state.low_left = state.work_left;
    state.low_right = state.work_right;
    split_bands(c.split_freq, c.split_slope, state.work_left.data(), state.work_right.data(),
                state.low_left.data(), state.low_right.data());
    double worst = 0.0;
    for (int i = 0; i < kN; ++i) {
      // Summed in double so the check adds no rounding of its own; the division relies on
      // fill_spectrum never giving zero.
      const double sum = double{state.work_left[i]} + state.low_left[i];
      worst = std::max(worst, std::fabs(sum - shaped[i]) / shaped[i]);
    }
    // h = 1 - g is rounded once, and each band's product once.
    EXPECT_LT(worst, 2e-7) << "split " << c.split_freq << ", slope " << c.split_slope;
  }
}

// At index 100 the tilt's base i/100 is exactly 1, so whatever exponent eq_linearity gives, the
// factor is 2.5; on the right channel -0.5 becomes -1.25, so signs are kept.
TEST(ApplyTilt, MultipliesIndex100By2Point5WhateverTheExponent) {
  for (const float eq_linearity : {100.0f, 150.0f, 30.0f, 300.0f, 1.0f}) {
    ProcessorState state = fresh_state();
    std::fill(state.work_left.begin(), state.work_left.end(), 1.0f);
    std::fill(state.work_right.begin(), state.work_right.end(), -0.5f);
    apply_tilt(eq_linearity, state.work_left.data(), state.work_right.data());
    EXPECT_EQ(state.work_left[100], 2.5f) << "eq_linearity " << eq_linearity;
    EXPECT_EQ(state.work_right[100], -1.25f) << "eq_linearity " << eq_linearity;
    EXPECT_EQ(state.work_left[0], 1.0f) << "the DC term is not tilted";
  }
}

TEST(ApplyTilt, DefaultExponentLiftsHighIndicesAndLowersIndexOne) {
  ProcessorState state = fresh_state();
  std::fill(state.work_left.begin(), state.work_left.end(), 1.0f);
  apply_tilt(100.0f, state.work_left.data(), state.work_right.data());
  // At linearity 100 the factor is 2.5 x (i/100)^0.3: index 1 gets about 0.628, below 1, while the
  // last index gets more than 2.5.
  EXPECT_NEAR(state.work_left[1], 2.5 * std::pow(0.01, 0.3), 1e-6);
  EXPECT_NEAR(state.work_left[kN - 1], 2.5 * std::pow((kN - 1) / 100.0, 0.3), 1e-5);
}

// For any level, even zero, negative or NaN, indices 0 to 7 keep their exact bits and index 8
// changes.
TEST(ApplyEqCorrection, LeavesIndicesZeroToSevenUntouched) {
  const float levels[] = {0.0f, 1e-6f, 5.0f, -1.0f, std::numeric_limits<float>::quiet_NaN()};
  for (const float level : levels) {
    ProcessorState state = fresh_state();
    fill_spectrum(state);
    const RunVector<float> left = state.work_left;
    const RunVector<float> right = state.work_right;
    std::fill(state.eq_curve.begin(), state.eq_curve.end(), level);
    apply_eq_correction(state.eq_curve.data(), state.work_left.data(), state.work_right.data());
    // memcmp compares bytes, so even a flipped sign of zero would fail.
    EXPECT_EQ(std::memcmp(state.work_left.data(), left.data(), 8 * sizeof(float)), 0) << level;
    EXPECT_EQ(std::memcmp(state.work_right.data(), right.data(), 8 * sizeof(float)), 0) << level;
    EXPECT_NE(state.work_left[8], left[8]) << "the ramp starts at pair 8; level " << level;
  }
}

// Zero, negative zero, a negative level and NaN each give exactly the spectrum that an explicit
// 0.8 gives.
TEST(ApplyEqCorrection, LevelNotAboveZeroIsTakenAs0Point8) {
  ProcessorState fallback = fresh_state();
  fill_spectrum(fallback);
  const RunVector<float> spectrum_left = fallback.work_left;
  const RunVector<float> spectrum_right = fallback.work_right;
  std::fill(fallback.eq_curve.begin(), fallback.eq_curve.end(), 0.8f);
  apply_eq_correction(fallback.eq_curve.data(), fallback.work_left.data(),
                      fallback.work_right.data());
  const float levels[] = {0.0f, -0.0f, -3.0f, std::numeric_limits<float>::quiet_NaN()};
  for (const float level : levels) {
    ProcessorState state = fresh_state();
    state.work_left = spectrum_left;
    state.work_right = spectrum_right;
    std::fill(state.eq_curve.begin(), state.eq_curve.end(), level);
    apply_eq_correction(state.eq_curve.data(), state.work_left.data(), state.work_right.data());
    EXPECT_TRUE(state.work_left == fallback.work_left) << "level " << level;
    EXPECT_TRUE(state.work_right == fallback.work_right) << "level " << level;
  }
  // Entry 1000 changes under 0.8, so the equalities above cannot hold merely because the
  // correction does nothing.
  EXPECT_NE(fallback.work_left[1000], spectrum_left[1000]) << "the correction does act";
}

}  // namespace
