// The second half of the block processor: envelopes, limiter, 16-bit and float output, bass width
// and the weighted-curve closing pass.

#include "dsp/block/dynamics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>

#include "dsp/block/process_block.h"
#include "dsp/samples.h"
#include "dsp/settings.h"
#include "dsp/block/shaping.h"
#include "dsp/state.h"

namespace {

using namespace zelmar;

// Frames per block; the interleaved stereo buffers below hold 2 * kN samples, with left at 2j and
// right at 2j + 1.
constexpr int kN = BLOCK_FRAMES;
constexpr float kNever = 1e30f;  // a threshold no band sample reaches

// The per-block coefficients for one band's attack and release times (ms).
EnvelopeCoefficients coefficients_for(float attack_ms, float release_ms) {
  // Both bands get the same times, so the _hi coefficients the tests read match the _lo ones.
  BlockSettings settings;
  settings.hi_attack = attack_ms;
  settings.hi_release = release_ms;
  settings.lo_attack = attack_ms;
  settings.lo_release = release_ms;
  return envelope_coefficients(settings);
}

// Settings under which no envelope attacks and every gain that starts at 1 stays there.
BlockSettings transparent_settings() {
  // With both thresholds at kNever no envelope attacks. Unity band gains and lo_stereo 1 leave the
  // bands as they are.
  BlockSettings settings;
  settings.hi_thresh = kNever;
  settings.lo_thresh = kNever;
  settings.hi_attack = settings.lo_attack = 10.0f;
  settings.hi_release = settings.lo_release = 100.0f;
  settings.hi_gain = settings.lo_gain = 1.0f;
  settings.lo_stereo = 1.0f;
  return settings;
}

// Puts all six gains at 1, so a block starts from unity whatever init_processor_state or an
// earlier block left.
void set_all_gains_to_one(ProcessorState& state) {
  state.gain_hi_left = state.gain_hi_right = state.gain_lo_left = state.gain_lo_right = 1.0f;
  state.limit_gain_left = state.limit_gain_right = 1.0f;
}

// Sample 0.01 stays under threshold 0.5, so only release acts on a gain starting at 0.1. The gain
// must first equal exactly 1 on the listed sample (1286 for 10 ms, 129 for 1 ms), not overshoot,
// and stay at 1 on the next step.
TEST(EnvelopeStep, ReleaseClimbsToExactlyOneAndStaysThere) {
  struct Case {
    float release_ms;
    int samples_from_0_1;  // the sample on which the gain first equals 1
  };
  const Case cases[] = {{10.0f, 1286}, {1.0f, 129}};
  for (const Case& c : cases) {
    const float release_step = coefficients_for(10.0f, c.release_ms).release_step_hi;
    float gain = 0.1f;
    for (int sample = 1; sample < c.samples_from_0_1; ++sample) {
      envelope_step(gain, 0.01f, 0.5f, release_step, 10.0f, 0.0055f, true);
      ASSERT_LT(gain, 1.0f) << "release " << c.release_ms << " ms, sample " << sample;
    }
    envelope_step(gain, 0.01f, 0.5f, release_step, 10.0f, 0.0055f, true);
    EXPECT_EQ(gain, 1.0f) << "release " << c.release_ms << " ms";
    envelope_step(gain, 0.01f, 0.5f, release_step, 10.0f, 0.0055f, true);
    EXPECT_EQ(gain, 1.0f) << "release " << c.release_ms << " ms";
  }
}

TEST(EnvelopeStep, AttackMovesTheGainTowardTheTarget) {
  // The logarithmic coefficient for a 0.1 ms attack, shared by every case; the linear cases leave
  // it unused.
  const float log_coef_0_1ms = coefficients_for(0.1f, 10.0f).attack_coef_hi;
  struct Case {
    const char* what;
    float gain;
    float x;
    float threshold;
    float release_step;
    float attack_ms;
    bool logarithmic;
    double expected;
    double tolerance;  // 0: exact
  };
  // The cases show the attack target is threshold / |x|. Gain 0.5, x 1.6, threshold 0.5 gives
  // target 0.3125, which the linear step reaches exactly. With attack 10 ms the linear step is
  // 0.0023: 0.5 - 0.0023 = 0.4977. The logarithmic case goes from 1 toward 0.25 by 55% of 0.75,
  // giving 0.5875. The release case adds 0.25 first to reach 0.75, then steps 0.023 toward 0.5.
  // With threshold 0 and sample 0 the gain must stay as it was.
  const Case cases[] = {
      {"exactly on the threshold: the target equals the gain", 0.5f, -1.0f, 0.5f, 0.0f, 0.1f,
       true, 0.5, 0.0},
      {"released gain exactly on the threshold stays", 0.5f, 1.0f, 0.75f, 0.25f, 0.1f, false,
       0.75, 0.0},
      {"linear attack stops exactly at the target", 0.5f, 1.6f, 0.5f, 0.0f, 0.1f, false, 0.3125,
       0.0},
      {"linear attack steps 0.023 / attack time", 0.5f, 1.0f, 0.25f, 0.0f, 10.0f, false, 0.4977,
       1e-7},
      {"logarithmic attack covers 55% of the distance at 0.1 ms", 1.0f, -2.0f, 0.5f, 0.0f, 0.1f,
       true, 1.0 - 0.55 * 0.75, 1e-6},
      {"release comes first, then the attack", 0.5f, 1.0f, 0.5f, 0.25f, 1.0f, false,
       0.75 - 0.023, 1e-7},
      {"threshold 0 and a zero sample leave the gain", 0.5f, 0.0f, 0.0f, 0.0f, 0.1f, true, 0.5,
       0.0},
      {"threshold 0 and a zero sample, linear", 0.25f, 0.0f, 0.0f, 0.0f, 0.1f, false, 0.25, 0.0},
  };
  for (const Case& c : cases) {
    float gain = c.gain;
    envelope_step(gain, c.x, c.threshold, c.release_step, c.attack_ms, log_coef_0_1ms,
                  c.logarithmic);
    // Tolerance 0 asks for the exact float, used where the step must land on its value.
    if (c.tolerance == 0.0) {
      EXPECT_EQ(gain, static_cast<float>(c.expected)) << c.what;
    } else {
      EXPECT_NEAR(gain, c.expected, c.tolerance) << c.what;
    }
  }
}

TEST(LimiterStep, CutsToTheCeilingWhichComesOutAs32734) {
  // Each sample comes out as ±32734 after to_sample16. -0.999 times 32767 is -32734.2, which
  // truncates to the same integer.
  for (const float y : {1.0f, 2.0f, -2.0f, 1000.0f, -0.999f}) {
    float limit_gain = 1.0f;
    const double limited = limiter_step(limit_gain, y);
    EXPECT_EQ(to_sample16(limited), y > 0 ? 32734 : -32734) << "y " << y;
  }
  // Below the ceiling the sample passes unchanged and the limit gain stays at 1.
  float limit_gain = 1.0f;
  EXPECT_EQ(limiter_step(limit_gain, 0.5f), 0.5) << "below the ceiling nothing is cut";
  EXPECT_EQ(limit_gain, 1.0f);
}

// Recovery is 0.0004 per sample: 0.5 / 0.0004 = 1250 samples from 0.5, and 2500 from 0. The gain
// must reach exactly 1 on that sample and not before.
TEST(LimiterStep, RecoversBy0Point0004PerSample) {
  struct Case {
    float start;
    int samples_to_one;
  };
  const Case cases[] = {{0.5f, 1250}, {0.0f, 2500}};
  for (const Case& c : cases) {
    float limit_gain = c.start;
    for (int sample = 1; sample < c.samples_to_one; ++sample) {
      // A zero sample is never cut, so only recovery acts.
      limiter_step(limit_gain, 0.0f);
      ASSERT_LT(limit_gain, 1.0f) << "from " << c.start << ", sample " << sample;
    }
    limiter_step(limit_gain, 0.0f);
    EXPECT_EQ(limit_gain, 1.0f) << "from " << c.start;
  }
}

TEST(ToSample16, ScalesBy32767TruncatesTowardZeroAndSaturates) {
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double z;
    int16_t expected;
  };
  // The scale is symmetric, so -1.0 gives -32767; only -32768/32767 reaches -32768. Truncation is
  // toward zero: 0.99999 * 32767 = 32766.67 gives 32766, and -0.5 gives -16383.5, which becomes
  // -16383. NaN gives 0, and infinities and huge values saturate.
  const Case cases[] = {
      {std::numeric_limits<double>::quiet_NaN(), 0},
      {kInf, 32767},
      {-kInf, -32768},
      {1e300, 32767},
      {-1e300, -32768},
      {1.0, 32767},
      {-1.0, -32767},
      {32768.0 / 32767.0, 32767},
      {-32768.0 / 32767.0, -32768},
      {0.99999, 32766},
      {-0.5, -16383},
      {0.5, 16383},
      {0.999 / 32767.0, 0},
      {-0.999 / 32767.0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(to_sample16(c.z), c.expected) << "z " << c.z;
}

TEST(RunFrameLoop, BassWidthMixesTheLowBandTowardItsMean) {
  struct Case {
    float lo_stereo;
    double own_share;  // share of the channel's own low band; the rest is the other channel's
  };
  // The own share is 0.5 + 0.5 * lo_stereo in all three cases: 1 leaves the channels apart, 0
  // gives both the mean.
  const Case cases[] = {{1.0f, 1.0}, {0.0f, 0.5}, {0.5f, 0.75}};
  for (const Case& c : cases) {
    ProcessorState state;
    init_processor_state(state);
    set_all_gains_to_one(state);
    std::mt19937 generator(3);
    std::uniform_real_distribution<float> value(-0.4f, 0.4f);
    for (int j = 0; j < kN; ++j) {
      state.low_left[j] = value(generator);
      state.low_right[j] = value(generator);
    }
    // Copies taken before the run, so the expectations do not depend on what run_frame_loop leaves
    // in state.low_left and state.low_right.
    const RunVector<float> low_left = state.low_left;
    const RunVector<float> low_right = state.low_right;
    BlockSettings settings = transparent_settings();
    settings.lo_stereo = c.lo_stereo;
    run_frame_loop(state, settings, envelope_coefficients(settings));
    for (int j = 0; j < kN; ++j) {
      const double l = low_left[j];
      const double r = low_right[j];
      const double expected_left = c.own_share * l + (1.0 - c.own_share) * r;
      const double expected_right = c.own_share * r + (1.0 - c.own_share) * l;
      // At 0.5 the float mix can differ from the double expectation by rounding, so only the two
      // exact ends use ASSERT_EQ.
      if (c.lo_stereo == 1.0f || c.lo_stereo == 0.0f) {
        // Both ends are exact: the band unchanged, or both channels the rounded mean.
        ASSERT_EQ(state.work_left[j], static_cast<float>(expected_left)) << c.lo_stereo << " " << j;
        ASSERT_EQ(state.work_right[j], static_cast<float>(expected_right)) << c.lo_stereo << " " << j;
      } else {
        ASSERT_NEAR(state.work_left[j], expected_left, 1e-7) << c.lo_stereo << " " << j;
        ASSERT_NEAR(state.work_right[j], expected_right, 1e-7) << c.lo_stereo << " " << j;
      }
      // The 16-bit output must be each work sample put through to_sample16, left then right in
      // each frame.
      ASSERT_EQ(state.output_block[2 * j], to_sample16(state.work_left[j])) << j;
      ASSERT_EQ(state.output_block[2 * j + 1], to_sample16(state.work_right[j])) << j;
    }
  }
}

// RMS over all interleaved samples of both channels, in 16-bit units.
double output_rms(const ProcessorState& state) {
  double sum = 0.0;
  for (const int16_t sample : state.output_block) sum += static_cast<double>(sample) * sample;
  return std::sqrt(sum / state.output_block.size());
}

TEST(ProcessBlock, WeightedCurveBringsAnUncompressedBlockToOneTenth) {
  ProcessorState state;
  init_processor_state(state);
  for (int j = 0; j < kN; ++j) {
    // phase = 2π * 500 * j / kN makes exactly 500 cycles per block: a sine on the left and a
    // cosine on the right, at amplitude 10000.
    const double phase = 2.0 * std::numbers::pi * 500.0 * j / kN;
    state.input_window[2 * j] = static_cast<int16_t>(10000.0 * std::sin(phase));
    state.input_window[2 * j + 1] = static_cast<int16_t>(10000.0 * std::cos(phase));
  }
  BlockSettings settings = transparent_settings();
  set_all_gains_to_one(state);
  process_block_by_steps(state, settings);
  const double level_plain = output_rms(state);

  settings.weighted_curve = true;
  // Gains are reset again so the weighted pass starts from the same unity gains as the plain pass,
  // not from those the plain pass left.
  set_all_gains_to_one(state);
  process_block_by_steps(state, settings);
  const double level_weighted = output_rms(state);

  // Makes sure the plain block is not near silence, so the ratio below means something.
  ASSERT_GT(level_plain, 1000.0);
  EXPECT_NEAR(level_weighted / level_plain, 0.1, 0.001);
  EXPECT_EQ(state.limit_gain_left, 1.0f) << "the plain block was not limited";
}

// A 16-bit signal given as floats (s / 32768) takes the 16-bit path's every step and gain, and
// comes out at its scale without the rounding: each float sample times 32768 lies within one step
// of the 16-bit sample, which truncates it. Loud enough for the compressors and the limiter.
TEST(ProcessBlock, FloatSamplesOfA16BitSignalGiveItsOutputUnrounded) {
  BlockSettings loud = transparent_settings();
  // Threshold 0.02 and gain 40 bring the compressors and the limiter into play on a signal of
  // about 20000 / 32768.
  loud.hi_thresh = loud.lo_thresh = 0.02f;
  loud.hi_gain = loud.lo_gain = 40.0f;
  BlockSettings weighted = transparent_settings();
  weighted.weighted_curve = true;
  for (const BlockSettings& settings : {loud, weighted}) {
    ProcessorState exact;
    init_processor_state(exact);
    ProcessorState floats;
    // Float state: reads float_window and writes float_output instead of the 16-bit buffers.
    init_processor_state(floats, SampleType::float32);
    std::mt19937 random(17);
    std::uniform_int_distribution<int> noise(-3000, 3000);
    // Three windows in a row, so gains carried from block to block are compared too; window * kN
    // keeps the sine phase running across windows.
    for (int window = 0; window < 3; ++window) {
      for (int i = 0; i < 2 * kN; ++i) {
        // i / 2 is the frame index, so both channels of a frame share the sine phase but each gets
        // its own noise.
        const double phase = 2.0 * std::numbers::pi * 300.0 * (window * kN + i / 2) / 44100.0;
        const auto sample = static_cast<int16_t>(20000.0 * std::sin(phase) + noise(random));
        exact.input_window[i] = sample;
        // Dividing by 32768 makes float * 32768 give back the integer exactly, which the check
        // below relies on.
        floats.float_window[i] = sample / 32768.0f;
      }
      process_block_by_steps(exact, settings);
      process_block_by_steps(floats, settings);
      // The gains must match bit for bit, showing that the float path took the same steps.
      EXPECT_EQ(floats.limit_gain_left, exact.limit_gain_left) << window;
      EXPECT_EQ(floats.gain_hi_right, exact.gain_hi_right) << window;
      double largest_step = 0.0;
      float peak = 0.0f;
      for (int i = 0; i < 2 * kN; ++i) {
        const double unrounded = floats.float_output[i] * 32768.0;
        // Truncation drops less than one step, so the unrounded value lies within 1 (plus a
        // margin) of the 16-bit output.
        ASSERT_LT(std::fabs(unrounded - exact.output_block[i]), 1.001) << window << " " << i;
        largest_step = std::max(largest_step, std::fabs(unrounded - std::trunc(unrounded)));
        peak = std::max(peak, std::fabs(floats.float_output[i]));
      }
      // Some sample must have a fraction above half a step, showing the float output was not put
      // on the 16-bit grid.
      EXPECT_GT(largest_step, 0.5) << "the float samples lie off the 16-bit grid";
      // The peak checks apply only to the loud settings.
      if (!settings.weighted_curve) {
        EXPECT_GT(peak, 0.99f) << "the limiter works";
        EXPECT_LT(peak, LIMIT_CEILING) << "and holds the ceiling";
      }
    }
  }
}

}  // namespace
