// The true-peak meter's last step on every code level against the readable one, bit for bit:
// waves turning at every point, flat tops (equal neighbours), signs changing, silence, and counts
// off any vector's width.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "dsp/loudness/oversampled_peaks.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"
#include "levels_of_their_own.h"

namespace {

using namespace zelmar;

TEST(IntervalPeaksPaths, EveryLevelGivesTheReadableLoopsBits) {
  std::mt19937 random(31);
  std::uniform_real_distribution<float> any(-1.2f, 1.2f);
  std::uniform_int_distribution<int> kind(0, 5);
  for (const size_t count : {1u, 15u, 16u, 17u, 261u}) {
    std::vector<std::vector<float>> points(10, std::vector<float>(count));
    for (size_t k = 0; k < count; ++k) {
      for (size_t p = 0; p < 10; ++p) {
        switch (kind(random)) {
          case 0: points[p][k] = 0.0f; break;                                   // silence
          case 1: points[p][k] = p > 0 ? -points[p - 1][k] : 0.5f; break;       // a flat top
          case 2: points[p][k] = p > 0 ? points[p - 1][k] : -0.25f; break;      // a plateau
          default: points[p][k] = any(random);
        }
      }
    }
    const float* around[10];
    for (size_t p = 0; p < 10; ++p) around[p] = points[p].data();
    std::vector<float> start(count);
    for (float& s : start) s = any(random) > 0 ? 0.0f : 0.7f;
    std::vector<float> expected = start;
    raise_to_interval_peaks(around, count, expected.data());
    for (SimdLevel level :
         levels_of_their_own(&Kernels::raise_to_interval_peaks, &raise_to_interval_peaks)) {
      std::vector<float> out = start;
      kernels_for(level).raise_to_interval_peaks(around, count, out.data());
      EXPECT_EQ(out, expected) << simd_level_name(level) << ", " << count << " frames";
    }
  }
}

}  // namespace
