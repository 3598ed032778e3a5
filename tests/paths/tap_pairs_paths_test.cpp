// The true-peak meter's and the band limit's filter loop on every code level against the readable
// one, bit for bit: stretches that start before output 0 and end off any vector's width, tap
// counts that are and are not multiples of four.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/loudness/symmetric_filter.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"
#include "levels_of_their_own.h"

namespace {

using namespace zelmar;

TEST(TapPairsPaths, EveryLevelGivesTheReadableLoopsBits) {
  std::mt19937 random(27);
  std::uniform_real_distribution<float> any(-1.5f, 1.5f);
  std::vector<float> samples(4000);
  for (float& s : samples) s = any(random);
  const struct {
    size_t taps;
    ptrdiff_t first;
    ptrdiff_t end;
  } cases[] = {{48, -5, 261}, {6, -7, 264}, {4, -1, 257}, {50, 0, 777}, {5, -3, 13}, {1, 0, 1}};
  for (const auto& c : cases) {
    std::vector<float> taps(c.taps);
    for (float& tap : taps) tap = any(random) * 0.3f;
    // Each tap takes a sample somewhere before the output and one after it.
    std::vector<const float*> pairs(2 * c.taps);
    const float* middle = samples.data() + 1500;
    for (size_t j = 0; j < c.taps; ++j) {
      pairs[2 * j] = middle - static_cast<ptrdiff_t>(j) - 1;
      pairs[2 * j + 1] = middle + static_cast<ptrdiff_t>(3 * j) + 1;
    }
    std::vector<float> start(1000);
    for (float& s : start) s = any(random);
    std::vector<float> expected = start;
    add_tap_pairs(taps.data(), taps.size(), pairs.data(), c.first, c.end, expected.data() + 10);
    for (SimdLevel level : levels_of_their_own(&Kernels::add_tap_pairs, &add_tap_pairs)) {
      std::vector<float> out = start;
      kernels_for(level).add_tap_pairs(taps.data(), taps.size(), pairs.data(), c.first, c.end,
                                       out.data() + 10);
      EXPECT_EQ(out, expected) << simd_level_name(level) << ", " << c.taps << " taps";
    }
  }
}

}  // namespace
