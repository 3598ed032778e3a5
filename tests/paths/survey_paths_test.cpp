// The survey's kernels of every code level against the readable ones, bit for bit.

#include <gtest/gtest.h>

#include <limits>
#include <random>
#include <vector>

#include "dsp/constants.h"
#include "dsp/eq_survey/survey.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"
#include "levels_of_their_own.h"
#include "test_data.h"

namespace {

using namespace zelmar;

constexpr int kN = BLOCK_FRAMES;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(SurveyPaths, MagnitudeSumsOfEveryLevelMatchTheReference) {
  std::vector<float> left(kN), right(kN), start(kN);
  std::mt19937 random(4);
  std::uniform_real_distribution<float> value(-2.0f, 2.0f);
  const float specials[] = {0.0f, kNaN, kInf, 1e-40f, 3e38f};
  for (int i = 0; i < kN; ++i) {
    left[i] = i % 50 == 0 ? specials[(i / 50) % 5] : value(random);
    right[i] = value(random);
    start[i] = i % 2 == 0 ? value(random) : static_cast<float>(i);  // odd: must stay untouched
  }
  // The whole spectrum, and a count that wide vectors do not tile (an odd multiple of 8).
  for (const int count : {kN, 8 * 37}) {
    std::vector<float> expected = start;
    accumulate_magnitudes(left.data(), right.data(), expected.data(), count);
    for (SimdLevel level :
         levels_of_their_own(&Kernels::accumulate_magnitudes, &accumulate_magnitudes)) {
      std::vector<float> actual = start;
      kernels_for(level).accumulate_magnitudes(left.data(), right.data(), actual.data(), count);
      const BitMismatches m = compare_bits(actual.data(), expected.data(), kN);
      EXPECT_EQ(m.count, 0u) << simd_level_name(level) << ", " << count << " entries: first at "
                             << m.first;
    }
  }
}

TEST(SurveyPaths, SmoothingOfEveryLevelMatchesTheReference) {
  // The narrowest and widest windows, widths whose spans step unevenly across a vector, and a
  // short curve whose entries do not fill whole groups of 32.
  const struct Case {
    int frame_count;
    int width;
  } cases[] = {{kN, 4}, {kN, 5}, {kN, 17}, {kN, 33}, {kN, 76}, {kN, 99}, {kN, 100}, {136, 100}};
  for (const Case& c : cases) {
    std::vector<float> averaged(c.frame_count, 0.0f);
    std::mt19937 random(8);
    std::uniform_real_distribution<float> value(0.0f, 50.0f);
    for (int k = 0; k < c.frame_count; k += 2) averaged[k] = value(random);
    const double spread = c.width * static_cast<double>(0.005f);
    std::vector<float> expected(c.frame_count, 0.0f);
    ASSERT_TRUE(smooth_curve(averaged.data(), expected.data(), c.frame_count, spread));
    // smooth_curve is smooth_curve_range over the whole curve: the reference level's own entry.
    for (SimdLevel level : levels_of_their_own(&Kernels::smooth_curve, &smooth_curve_range)) {
      std::vector<float> actual(c.frame_count, 0.0f);
      ASSERT_TRUE(kernels_for(level).smooth_curve(averaged.data(), actual.data(), c.frame_count,
                                                  spread, c.frame_count - 2, 0));
      const BitMismatches m = compare_bits(actual.data(), expected.data(), c.frame_count);
      ASSERT_EQ(m.count, 0u) << simd_level_name(level) << ", " << c.frame_count
                             << " entries, width " << c.width << ", first at " << m.first;
    }
  }
}

// The curve smoothed in ranges (as threads share it out) on every level: each range gives the
// entries the whole run gives, wherever the ranges meet, also inside a group of lanes.
TEST(SurveyPaths, SmoothingInRangesMatchesTheWholeCurve) {
  std::vector<float> averaged(kN, 0.0f);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> value(0.0f, 50.0f);
  for (int k = 0; k < kN; k += 2) averaged[k] = value(random);
  const double spread = 76 * static_cast<double>(0.005f);
  std::vector<float> expected(kN, 0.0f);
  ASSERT_TRUE(smooth_curve(averaged.data(), expected.data(), kN, spread));
  const std::vector<int> range_tops[] = {
      {kN - 2, 11584, -2}, {kN - 2, 8190, 62, -2}, {kN - 2, kN - 4, 30, 0, -2}, {kN - 2, 2, -2}};
  for (SimdLevel level : simd_levels_available()) {
    for (const std::vector<int>& tops : range_tops) {
      std::vector<float> actual(kN, 0.0f);
      for (size_t r = tops.size() - 1; r-- > 0;) {  // bottom range first: order must not matter
        ASSERT_TRUE(kernels_for(level).smooth_curve(averaged.data(), actual.data(), kN, spread,
                                                    tops[r], tops[r + 1] + 2));
      }
      const BitMismatches m = compare_bits(actual.data(), expected.data(), kN);
      ASSERT_EQ(m.count, 0u) << simd_level_name(level) << ", ranges meeting at " << tops[1]
                             << ", first at " << m.first;
    }
  }
}

}  // namespace
