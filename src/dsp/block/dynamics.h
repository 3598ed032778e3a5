// Second half of the block processor: bass width, compressor envelopes, mix, limiter, the output
// samples (16-bit, or float on the float path) and the weighted-curve closing pass.
#pragma once

#include <cstdint>

#include "dsp/block/shaping.h"
#include "dsp/samples.h"
#include "dsp/settings.h"
#include "dsp/state.h"

namespace zelmar {

// The linear attack lowers a gain by this / attack time (ms) per sample.
constexpr float kLinearAttackNumerator = 0.023f;

// Advances one compressor envelope `gain` (0..1, updated in place) by one band sample x: first
// the release step (up to exactly 1), then, when |gain * x| reaches `threshold`, the attack toward
// the gain that puts x on the threshold (logarithmic: share attack_coef of the distance; linear:
// kLinearAttackNumerator / attack_time_ms per sample, never past the target).
void envelope_step(float& gain, float x, float threshold, float release_step,
                   float attack_time_ms, float attack_coef, bool attack_curve);

// Advances a limiter gain (updated in place) by one mixed sample y: recovery by 0.0004 per sample
// up to 1, then an instant cut so that |y * gain| stays at LIMIT_CEILING. Returns y * gain in double.
double limiter_step(float& limit_gain, float y);

// Turns a value on the scale where 1.0 is full scale into a 16-bit sample: times 32767, truncated
// toward zero, saturated to -32768..32767; not-a-number gives 0.
int16_t to_sample16(double z);

// The output sample of a run's type for a value z: to_sample16 (int16_t) or to_float_sample
// (float, dsp/samples.h).
template <class Sample>
Sample to_output_sample(double z) {
  if constexpr (sample_type_of<Sample>() == SampleType::int16) {
    return to_sample16(z);
  } else {
    return to_float_sample(z);
  }
}

// The lowest value each compressor envelope took while one window went through the frame loop,
// separately for the window's first and second half (frames 0..BLOCK_FRAMES/2-1 and the rest).
// Lanes in the order hi_left, lo_left, hi_right, lo_right; values 0..1 (1: no gain reduction).
struct WindowDeepestGains {
  float first_half[4];
  float second_half[4];
};

// The frame loop: reads the high bands in work_left/right and the low bands in low_left/right,
// advances the six gains, writes output_block (float_output for a float state) and leaves the
// unlimited mix in work_left/right.
// When `deepest` is not null it also receives the deepest envelope gains of this window: each
// lane's record starts at 1 and is lowered to every gain below it after each frame's envelope
// step (a gain that is not a number leaves it as it was). It is looked at once per call; the
// output is the same either way.
void run_frame_loop(ProcessorState& state, const BlockSettings& settings,
                    const EnvelopeCoefficients& coefficients,
                    WindowDeepestGains* deepest = nullptr);

// Factor sqrt(30 / j) of element j >= 1 in the closing pass.
double restore_factor(int j);

// Closing pass for the weighted curve: rebuilds output_block (float_output) from the unlimited
// mix after multiplying element j (j >= 1) of its packed spectrum by sqrt(30 / j).
void restore_weighting(ProcessorState& state);

}  // namespace zelmar
