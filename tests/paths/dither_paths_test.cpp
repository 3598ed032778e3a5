// The dithered rounding's stretches on every code level against the readable one: the integers,
// both as they are and left-aligned, and the generators' states after them, on the rounding's
// edge values between random ones.

#include <gtest/gtest.h>

#include <cfloat>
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

// Every third sample an edge of the rounding: not-a-number, zeros, full scale and just past it,
// infinities, subnormals, values on the grid and exactly half a step off it.
std::vector<float> edge_samples(size_t count, unsigned seed) {
  const float step = 1.0f / 32768.0f;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float infinity = std::numeric_limits<float>::infinity();
  const float edges[] = {
      nan, -nan, 0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f),
      std::nextafter(-1.0f, -2.0f), std::nextafter(1.0f, 0.0f), 1.0f - step, -1.0f + step,
      1.0f - step / 2, -1.0f + step / 2, infinity, -infinity, FLT_MAX, -FLT_MAX, FLT_MIN,
      FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e-40f, step, -step, 1234 * step, -0.5f * step, 2.5f * step,
      -2.5f * step, 1000.5f * step, std::nextafter(1000.5f * step, 1.0f), 0.5f, -0.5f};
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> any(-1.2f, 1.2f);
  std::vector<float> samples(count);
  for (size_t i = 0; i < count; ++i) {
    samples[i] = i % 3 == 0 ? edges[random() % std::size(edges)] : any(random);
  }
  return samples;
}

TEST(DitherPaths, EveryLevelGivesTheDefinitionsIntegersAndStates) {
  struct Case {
    size_t stretch;
    uint64_t skipped;  // where the first stretch's generator starts, in offsets from the seed
  };
  const Case cases[] = {{kDitherStretchStep, 0}, {64, 77}, {72, 1}, {4096, 123456789}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "stretch " << c.stretch);
    const size_t count = kDitherLanes * c.stretch;
    const std::vector<float> samples = edge_samples(count, static_cast<unsigned>(c.stretch));
    std::vector<uint64_t> start(kDitherLanes);
    Dither lane;
    lane.skip(c.skipped);
    for (uint64_t& state : start) {
      state = lane.state();
      lane.skip(c.stretch);
    }
    std::vector<int16_t> expected(count);
    std::vector<uint64_t> expected_states = start;
    dither_stretches_one_by_one(samples.data(), c.stretch, expected_states.data(),
                                expected.data());
    // The last generator ends where the next stretch would start.
    EXPECT_EQ(expected_states[kDitherLanes - 1], lane.state());
    const auto own_level = levels_of_their_own<void (*)(const float*, size_t, uint64_t*, int16_t*)>(
        &Kernels::dither_stretches, dither_stretches_one_by_one);
    for (SimdLevel level : own_level) {
      SCOPED_TRACE(simd_level_name(level));
      const Kernels& kernels = kernels_for(level);
      std::vector<int16_t> integers(count);
      std::vector<int32_t> aligned(count);
      std::vector<uint64_t> states = start, aligned_states = start;
      kernels.dither_stretches(samples.data(), c.stretch, states.data(), integers.data());
      kernels.dither_stretches_aligned(samples.data(), c.stretch, aligned_states.data(),
                                       aligned.data());
      EXPECT_EQ(states, expected_states);
      EXPECT_EQ(aligned_states, expected_states);
      for (size_t i = 0; i < count; ++i) {
        ASSERT_EQ(integers[i], expected[i]) << "sample " << i << " = " << samples[i];
        ASSERT_EQ(aligned[i], expected[i] * 65536) << "sample " << i << " = " << samples[i];
      }
    }
  }
}

}  // namespace
