// The dithered rounding to 16 bits: the generator's jump ahead, and the roundings in stretches and
// on threads against the one-by-one definition, integer for integer, with the generator left
// where the definition leaves it.

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <vector>

#include "dsp/quantize.h"
#include "dsp/quantize_threads.h"

namespace {

using namespace zelmar;

// Builds the reference state by calling next() `offsets` times from the default state, so the skip
// tests compare against a plain walk; its cost grows with the count, which keeps the walked
// offsets to about a million.
Dither after_offsets(uint64_t offsets) {
  Dither dither;
  for (uint64_t i = 0; i < offsets; ++i) dither.next();
  return dither;
}

// skip(n) must land on exactly the state that n calls to next() reach. The test checks this two
// ways: the states compare equal, and the next value drawn from each is the same.
TEST(Dither, SkipMovesOnAsThatManyOffsets) {
  for (uint64_t offsets : {0ULL, 1ULL, 2ULL, 3ULL, 63ULL, 64ULL, 65ULL, 1000ULL, 4096ULL,
                           1234567ULL}) {
    SCOPED_TRACE(offsets);
    Dither skipped;
    skipped.skip(offsets);
    Dither walked = after_offsets(offsets);
    EXPECT_TRUE(skipped == walked);
    EXPECT_EQ(skipped.next(), walked.next());
    // A nonzero skip must move the generator off its default state; for offsets 0 the condition is
    // false and the check holds trivially.
    EXPECT_FALSE(offsets > 0 && skipped == Dither());
  }
}

// Skips near 2^63 cannot be walked one by one, so additivity is checked instead: two skips must
// equal one skip of their sum. For example, (2^63 - 1) + 1 = 2^63, and 2^63 + (2^63 - 1) =
// UINT64_MAX, the largest single skip.
TEST(Dither, SkipsAddUpOverTheWholeRange) {
  const uint64_t top = uint64_t{1} << 63;
  struct Case {
    uint64_t first, second, whole;
  };
  const Case cases[] = {
      {top - 1, 1, top},
      {top, top - 1, UINT64_MAX},
      {0x5555555555555555ULL, 0x2AAAAAAAAAAAAAAAULL, 0x7FFFFFFFFFFFFFFFULL},
  };
  for (const Case& c : cases) {
    Dither in_two, at_once;
    in_two.skip(c.first);
    in_two.skip(c.second);
    at_once.skip(c.whole);
    EXPECT_TRUE(in_two == at_once) << c.whole;
  }
}

// Samples that test the rounding's edges, between random ones: not-a-number, zeros, full scale and
// just past it, infinities, subnormals, values on the grid and at exactly half a step.
std::vector<float> hard_samples(size_t count) {
  // One 16-bit step on the [-1, 1] scale; the edge values at half a step and at 1000.5 steps sit
  // exactly between two grid values.
  const float step = 1.0f / 32768.0f;
  const float edges[] = {
      std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
      0.0f, -0.0f, 1.0f, -1.0f, std::nextafter(1.0f, 2.0f), std::nextafter(-1.0f, -2.0f),
      std::nextafter(1.0f, 0.0f), 1.0f - step, -1.0f + step, 1.0f - step / 2, -1.0f + step / 2,
      std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity(),
      FLT_MAX, -FLT_MAX, FLT_MIN, -FLT_MIN, FLT_TRUE_MIN, -FLT_TRUE_MIN, 1e-40f,
      step, -step, 1234 * step, -1234 * step, 0.5f * step, -0.5f * step, 2.5f * step,
      -2.5f * step, 1000.5f * step, std::nextafter(1000.5f * step, 1.0f), 0.5f, -0.5f};
  // The fixed seed makes the random samples, and so the expected integers, the same on every run.
  std::mt19937 random(35);
  std::uniform_real_distribution<float> any(-1.2f, 1.2f);
  std::vector<float> samples(count);
  size_t edge = 0;
  for (size_t i = 0; i < count; ++i) {
    // Every third sample is an edge value, taken from the list in turn; the rest are uniform in
    // [-1.2, 1.2), so about one random sample in six lies beyond full scale.
    samples[i] = i % 3 == 0 ? edges[edge++ % std::size(edges)] : any(random);
  }
  return samples;
}

// The definition's integers and the generator after them.
struct Rounded {
  std::vector<int16_t> integers;
  Dither dither;
};

// Runs the one-by-one definition on a copy of `start`, so the caller's generator is untouched. The
// copy left advanced in the result is the state the other routines must end in.
Rounded one_by_one(const std::vector<float>& samples, const Dither& start) {
  Rounded rounded{std::vector<int16_t>(samples.size()), start};
  dither_to_16_bits_one_by_one(samples.data(), samples.size(), rounded.dither,
                               rounded.integers.data());
  return rounded;
}

TEST(Dither, StretchesGiveTheDefinitionsIntegersInPiecesOfAnySize) {
  const std::vector<float> samples = hard_samples(100003);
  Dither start;
  start.skip(77);  // not the seed: the stretches start from wherever the caller's generator is
  const Rounded expected = one_by_one(samples, start);
  struct Case {
    const char* name;
    std::vector<size_t> pieces;  // repeated to the end of the samples
  };
  const Case cases[] = {
      {"whole", {samples.size()}},
      {"too short to stretch", {1, 3, 0, 4, 255}},
      {"around the shortest stretch", {256, 257, 259, 260, 1023}},
      {"uneven", {4097, 1, 16384, 333, 65536}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int16_t> integers(samples.size());
    // Second output, of the int32 overload, which must hold each 16-bit result times 65536
    // (checked below).
    std::vector<int32_t> aligned(samples.size());
    // Each overload gets its own generator from the same start, and each must end where the
    // definition leaves it.
    Dither dither = start, dither_aligned = start;
    size_t at = 0;
    for (size_t k = 0; at < samples.size(); ++k) {
      // Piece sizes repeat in turn and the last piece is cut to what remains. A zero piece is an
      // empty call that must not move the generator. "whole" is one call of 100003.
      const size_t piece = std::min(c.pieces[k % c.pieces.size()], samples.size() - at);
      dither_to_16_bits(samples.data() + at, piece, dither, integers.data() + at);
      dither_to_16_bits(samples.data() + at, piece, dither_aligned, aligned.data() + at);
      at += piece;
    }
    // However the samples are split, the generator must advance by the same total; otherwise the
    // next call would draw different dither.
    EXPECT_TRUE(dither == expected.dither);
    EXPECT_TRUE(dither_aligned == expected.dither);
    for (size_t i = 0; i < samples.size(); ++i) {
      // ASSERT stops at the first mismatch instead of reporting up to 100003 failures.
      ASSERT_EQ(integers[i], expected.integers[i]) << "sample " << i << " = " << samples[i];
      ASSERT_EQ(aligned[i], expected.integers[i] * 65536) << "sample " << i;
    }
  }
}

// Counts 0 and 1 cover empty and single-sample input; 8191 and 100003 do not divide evenly among
// 2, 3 or 4 threads. Every thread count, 0 included, must give the definition's integers.
TEST(Dither, ThreadsGiveTheDefinitionsIntegers) {
  for (size_t count : {size_t{0}, size_t{1}, size_t{8191}, size_t{100003}}) {
    const std::vector<float> samples = hard_samples(count);
    const Rounded expected = one_by_one(samples, Dither());
    for (int threads : {0, 1, 2, 3, 4}) {
      SCOPED_TRACE(testing::Message() << count << " samples on " << threads << " threads");
      std::vector<int16_t> integers(count);
      Dither dither;
      dither_to_16_bits_on_threads(samples.data(), count, dither, integers.data(), threads);
      // Even when the work is split over threads, the caller's generator must end advanced past
      // all `count` samples, as the one-by-one run leaves it.
      EXPECT_TRUE(dither == expected.dither);
      EXPECT_TRUE(integers == expected.integers);
    }
  }
}

}  // namespace
