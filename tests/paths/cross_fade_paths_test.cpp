// The cross-fade of every code level against the readable one, on extreme samples, 16-bit and
// float.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/constants.h"
#include "dsp/cross_fade.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"
#include "levels_of_their_own.h"
#include "test_data.h"

namespace {

using namespace zelmar;

// The cross-fade runs over this many samples; its weights step by 1/kN per sample.
constexpr int kN = HALF_BLOCK_SAMPLES;

TEST(CrossFadePaths, EveryLevelMatchesTheDoubleExpressionOnExtremeSamples) {
  std::vector<int16_t> older(kN), newer(kN), expected(kN);
  std::mt19937 random(9);
  std::uniform_int_distribution<int> any(-32768, 32767);
  const int16_t extremes[] = {-32768, 32767, 0, -1, 1};
  for (int i = 0; i < kN; ++i) {
    // Every third older sample is an extreme picked by i % 5: i = 0 gives -32768, i = 3 gives -1,
    // i = 6 gives 32767.
    older[i] = i % 3 == 0 ? extremes[i % 5] : static_cast<int16_t>(any(random));
    // Every fourth newer sample walks the extremes in order: i = 0 gives -32768, i = 4 gives
    // 32767, i = 8 gives 0.
    newer[i] = i % 4 == 0 ? extremes[(i / 4) % 5] : static_cast<int16_t>(any(random));
  }
  cross_fade(older.data(), newer.data(), expected.data());
  // The ends: the first sample is the older rendering's, the last leans all but 1/N on the newer.
  EXPECT_EQ(expected[0], older[0]);
  // The expected last sample is the double blend cast to int16_t, so its fraction is cut toward
  // zero.
  EXPECT_EQ(expected[kN - 1], static_cast<int16_t>((older[kN - 1] + newer[kN - 1] * (kN - 1.0)) / kN));
  for (SimdLevel level : levels_of_their_own(&Kernels::cross_fade, &cross_fade)) {
    std::vector<int16_t> blend(kN);
    kernels_for(level).cross_fade(older.data(), newer.data(), blend.data());
    EXPECT_EQ(blend, expected) << simd_level_name(level);
  }
}

TEST(CrossFadePaths, EveryLevelMatchesTheDoubleExpressionOnExtremeFloats) {
  std::vector<float> older(kN), newer(kN), expected(kN);
  std::mt19937 random(9);
  std::uniform_real_distribution<float> any(-2.0f, 2.0f);
  const float extremes[] = {0.0f, -0.0f, 1.0f, -1.0f, 1e-40f, 3e38f, -3e38f,
                            std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN()};
  for (int i = 0; i < kN; ++i) {
    older[i] = i % 3 == 0 ? extremes[i % 9] : any(random);
    // Newer samples off the extremes are at most 2e-6 in size, so sums with older ones test
    // rounding where the operands differ widely.
    newer[i] = i % 4 == 0 ? extremes[(i / 4) % 9] : any(random) * 1e-6f;
  }
  cross_fade_floats(older.data(), newer.data(), expected.data());
  EXPECT_EQ(expected[0], older[0]);
  EXPECT_EQ(expected[kN - 1],
            static_cast<float>(older[kN - 1] / double{kN} + newer[kN - 1] * ((kN - 1.0) / kN)));
  for (SimdLevel level : levels_of_their_own(&Kernels::cross_fade_floats, &cross_fade_floats)) {
    std::vector<float> blend(kN);
    kernels_for(level).cross_fade_floats(older.data(), newer.data(), blend.data());
    // Bit comparison stands in for EXPECT_EQ because a NaN never equals itself under ==, and the
    // extremes put NaNs into the blend.
    EXPECT_EQ(compare_bits(blend.data(), expected.data(), kN, NanMatch::any_nan).count, 0u)
        << simd_level_name(level);
  }
}

}  // namespace
