// The loudness meter's K-weighting on every code level against the readable loop, bit for bit:
// stereo and mono, from silence and from filters already running, at rates whose filters differ,
// over lengths from none to many steps; the filters' memory and the squares' sums alike.

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "dsp/loudness/k_weighted_meter.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"
#include "levels_of_their_own.h"

namespace {

using namespace zelmar;

bool same_bits(const KWeightingMemory& a, const KWeightingMemory& b) {
  return std::memcmp(&a, &b, sizeof a) == 0;
}

TEST(KWeightingPaths, EveryLevelGivesTheReadableLoopsBits) {
  std::mt19937 random(35);
  std::uniform_real_distribution<float> any(-1.2f, 1.2f);
  std::vector<float> frames(2 * 20000);
  for (float& s : frames) s = any(random);
  const struct {
    int rate;
    int channels;
    size_t count;
    bool running;  // the filters' memory and the sums are not zero at the start
  } cases[] = {{44100, 2, 20000, false}, {48000, 2, 4411, true}, {8000, 2, 1, true},
               {96000, 1, 9999, true},   {44100, 2, 0, true},    {22050, 1, 3, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.channels << " channels, " << c.count);
    const KWeighting filter = k_weighting_for(c.rate);
    KWeightingMemory start[2];
    double start_sums[2] = {0.0, 0.0};
    if (c.running) {
      for (KWeightingMemory& m : start) {
        m = {any(random) * 0.1, any(random) * 0.1, any(random) * 0.1, any(random) * 0.1};
      }
      start_sums[0] = 17.25;
      start_sums[1] = 3.5;
    }
    KWeightingMemory expected[2] = {start[0], start[1]};
    double expected_sums[2] = {start_sums[0], start_sums[1]};
    k_weighted_squares(filter, expected, frames.data(), c.count, c.channels, expected_sums);
    for (SimdLevel level : levels_of_their_own(&Kernels::k_weighted_squares, &k_weighted_squares)) {
      KWeightingMemory memory[2] = {start[0], start[1]};
      double sums[2] = {start_sums[0], start_sums[1]};
      kernels_for(level).k_weighted_squares(filter, memory, frames.data(), c.count, c.channels,
                                            sums);
      EXPECT_TRUE(same_bits(memory[0], expected[0]) && same_bits(memory[1], expected[1]))
          << simd_level_name(level);
      EXPECT_EQ(std::memcmp(sums, expected_sums, sizeof sums), 0)
          << simd_level_name(level) << ": " << sums[0] << " " << sums[1];
    }
  }
}

}  // namespace
