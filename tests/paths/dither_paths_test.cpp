// The dithered rounding to 16 bits on every code level against the readable one: the generator's
// copies drawing offsets side by side, and the rounding of samples and offsets that meet at the
// rounding's and the clamp's edges.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/quantize.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"
#include "levels_of_their_own.h"

namespace {

using namespace zelmar;

TEST(DitherPaths, EveryLevelDrawsTheReadableCodesOffsets) {
  // Counts below, at and between whole vectors of every level.
  for (size_t count : {0, 1, 3, 4, 7, 13, 256}) {
    std::array<Dither, kDitherLanes> start;
    for (size_t lane = 0; lane < kDitherLanes; ++lane) start[lane].skip(lane * 1000003);
    const size_t stride = count + 5;
    std::vector<double> expected(kDitherLanes * stride);
    std::array<Dither, kDitherLanes> expected_end = start;
    draw_dither_offsets(expected_end.data(), count, expected.data(), stride);
    for (SimdLevel level :
         levels_of_their_own(&Kernels::draw_dither_offsets, &draw_dither_offsets)) {
      SCOPED_TRACE(testing::Message() << simd_level_name(level) << ", " << count << " offsets");
      std::vector<double> drawn(kDitherLanes * stride);
      std::array<Dither, kDitherLanes> end = start;
      kernels_for(level).draw_dither_offsets(end.data(), count, drawn.data(), stride);
      EXPECT_TRUE(end == expected_end);
      EXPECT_EQ(drawn, expected);
    }
  }
}

TEST(DitherPaths, EveryLevelRoundsAsTheReadableCode) {
  const float step = 1.0f / 32768.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  // Each sample with each offset: sums on the grid, at exactly half a step either way, just
  // inside and outside full scale, and samples the grid test and the clamp must catch.
  const float samples[] = {0.0f, -0.0f, step, -step, 0.25f * step, -0.25f * step,
                           0.5f * step, -0.5f * step, 100.75f * step, -100.75f * step, 1.0f,
                           -1.0f, 1.0f - step, -1.0f + step, 1.0f - 0.5f * step,
                           std::nextafter(1.0f, 2.0f), -std::nextafter(1.0f, 2.0f), 3e38f, -3e38f,
                           1e-40f, -1e-40f, nan, -nan, infinity, -infinity};
  const double offsets[] = {0.0, -0.0, 0.25, -0.25, 0.5, -0.5, 0.75, -0.75, 0x1p-53, -0x1p-53,
                            1.0 - 0x1p-53, -1.0 + 0x1p-53};
  std::vector<float> in;
  std::vector<double> drawn;
  for (float sample : samples) {
    for (double offset : offsets) {
      in.push_back(sample);
      drawn.push_back(offset);
    }
  }
  // Then a random run, of a length that leaves a remainder after whole vectors.
  std::mt19937 random(35);
  std::uniform_real_distribution<float> any_sample(-1.1f, 1.1f);
  std::uniform_real_distribution<double> any_offset(-1.0, 1.0);
  for (int i = 0; i < 1027; ++i) {
    const float sample = any_sample(random);
    in.push_back(i % 5 == 0 ? std::round(sample * 32768.0f) * step : sample);
    drawn.push_back(any_offset(random));
  }
  std::vector<int32_t> expected(in.size());
  round_dithered_16(in.data(), drawn.data(), in.size(), expected.data());
  for (SimdLevel level : levels_of_their_own(&Kernels::round_dithered_16, &round_dithered_16)) {
    std::vector<int32_t> rounded(in.size());
    kernels_for(level).round_dithered_16(in.data(), drawn.data(), in.size(), rounded.data());
    for (size_t i = 0; i < in.size(); ++i) {
      ASSERT_EQ(rounded[i], expected[i])
          << simd_level_name(level) << ": " << in[i] << " with offset " << drawn[i];
    }
  }
}

}  // namespace
