/*
 * Runs the per-frame half of a block and the weighted curve's closing pass. Each frame narrows the
 * low band's stereo width, then steps the four compressor envelopes. It mixes the bands and passes
 * each channel through its limiter into 16-bit or float output. On request it also records the
 * deepest envelope gains. Values are widened to double for each expression and rounded back to
 * float with to_single where they are stored. restore_weighting works on the unlimited mix the
 * frame loop leaves behind: transform, scale by sqrt(30/j), transform back, convert.
 */
#include "dsp/block/dynamics.h"

#include <cmath>

#include "dsp/fft/fft.h"
#include "dsp/precision.h"

namespace zelmar {
namespace {

constexpr int N = BLOCK_FRAMES;
constexpr float kLimiterRecovery = 0.0004f;
constexpr double kOutputScale = 32767.0;
constexpr double kWeightNumerator = 30.0;

// Adds `step` to a gain below 1 and lands exactly on 1 when the sum would pass it.
inline void rise_toward_one(float& gain, float step) {
  // A gain at or above 1, or one that is not a number, gets no step. Example: 0.9999 plus a step
  // of 0.0004 is 1.0003, which lands on 1.
  if (gain < 1.0f) {
    const double raised = wide(gain) + wide(step);
    gain = raised > 1.0 ? 1.0f : to_single(raised);
  }
}

// Lowers each of the four recorded values to its envelope's gain, in the lane order of
// WindowDeepestGains. A gain that is not a number leaves the record as it was.
inline void record_deepest(float* deepest, const ProcessorState& state) {
  const float gains[4] = {state.gain_hi_left, state.gain_lo_left, state.gain_hi_right,
                          state.gain_lo_right};
  for (int lane = 0; lane < 4; ++lane) {
    if (gains[lane] < deepest[lane]) deepest[lane] = gains[lane];
  }
}

}  // namespace

void envelope_step(float& gain, float x, float threshold, float release_step,
                   float attack_time_ms, float attack_coef, bool attack_curve) {
  rise_toward_one(gain, release_step);
  // Written as a negated >= so that a product that is not a number also returns, leaving the gain
  // after only its release step.
  if (!(std::fabs(wide(gain) * wide(x)) >= wide(threshold))) return;
  // With threshold 0 and x == 0 the target is 0/0, not a number: "target < gain" is then false
  // and the gain stays where it is.
  const float target = to_single(std::fabs(wide(threshold) / wide(x)));
  if (!(target < gain)) return;
  if (attack_curve) {
    // Example with attack_coef 0.1: gain 1 and target 0.5 give 0.9 * 1 + 0.1 * 0.5 = 0.95.
    gain = to_single((1.0 - wide(attack_coef)) * wide(gain) + wide(attack_coef) * wide(target));
  } else {
    // Example: an attack of 2.3 ms lowers the gain by 0.01 per sample. A gain of 0.505 with target
    // 0.5 would reach 0.495, so it is held at 0.5.
    const double lowered = wide(gain) - wide(kLinearAttackNumerator) / wide(attack_time_ms);
    gain = lowered < wide(target) ? target : to_single(lowered);
  }
}

double limiter_step(float& limit_gain, float y) {
  rise_toward_one(limit_gain, kLimiterRecovery);
  // Recovery has already run, so this can only cut the gain, and only when the product reaches the
  // ceiling.
  if (std::fabs(wide(y) * wide(limit_gain)) >= wide(LIMIT_CEILING)) {
    const float target = to_single(std::fabs(wide(LIMIT_CEILING) / wide(y)));
    if (target < limit_gain) limit_gain = target;
  }
  // Returned in double, unrounded, so the output conversion sees the full product.
  return wide(y) * wide(limit_gain);
}

int16_t to_sample16(double z) {
  // Tested first: comparisons with a value that is not a number are all false, so it would fall
  // through to the integer cast.
  if (std::isnan(z)) return 0;
  const double v = z * kOutputScale;
  if (v >= 32767.0) return 32767;
  if (v <= -32768.0) return -32768;
  // The cast truncates toward zero. Example: 0.5 gives 16383.5, then 16383. Likewise -1.0 gives
  // -32767, so -32768 comes only from values below -1.
  return static_cast<int16_t>(static_cast<int32_t>(v));
}

namespace {

// run_frame_loop into `out`, recording the deepest gains only when kRecord is set.
template <bool kRecord, class Sample>
void frame_loop(ProcessorState& state, const BlockSettings& s, const EnvelopeCoefficients& c,
                WindowDeepestGains* deepest, Sample* out) {
  float* work_left = state.work_left.data();
  float* work_right = state.work_right.data();
  const float* low_left = state.low_left.data();
  const float* low_right = state.low_right.data();
  const double width = wide(s.lo_stereo);
  for (int j = 0; j < N; ++j) {
    const float high_l = work_left[j];
    const float high_r = work_right[j];
    const float low_l = low_left[j];
    const float low_r = low_right[j];
    // Each narrowed low channel is width times itself plus (1 - width) times the channel mean.
    // Width 1 leaves both channels as they are; width 0 makes both the mean.
    const float mid = to_single((wide(low_l) + wide(low_r)) * 0.5 * (1.0 - width));
    const float narrowed_l = to_single(width * wide(low_l) + wide(mid));
    const float narrowed_r = to_single(width * wide(low_r) + wide(mid));

    // The high envelopes see the band sample unchanged and the low envelopes see the narrowed one.
    // The four steps run in the same lane order that record_deepest uses.
    envelope_step(state.gain_hi_left, high_l, s.hi_thresh, c.release_step_hi, s.hi_attack,
                  c.attack_coef_hi, s.attack_curve);
    envelope_step(state.gain_lo_left, narrowed_l, s.lo_thresh, c.release_step_lo, s.lo_attack,
                  c.attack_coef_lo, s.attack_curve);
    envelope_step(state.gain_hi_right, high_r, s.hi_thresh, c.release_step_hi, s.hi_attack,
                  c.attack_coef_hi, s.attack_curve);
    envelope_step(state.gain_lo_right, narrowed_r, s.lo_thresh, c.release_step_lo, s.lo_attack,
                  c.attack_coef_lo, s.attack_curve);
    if constexpr (kRecord) {
      record_deepest(j < N / 2 ? deepest->first_half : deepest->second_half, state);
    }

    const float mix_l = to_single(wide(s.hi_gain) * wide(state.gain_hi_left) * wide(high_l) +
                                  wide(s.lo_gain) * wide(state.gain_lo_left) * wide(narrowed_l));
    // The unlimited mix replaces the high band here, since restore_weighting later rebuilds the
    // output from it.
    work_left[j] = mix_l;
    const Sample sample_l = to_output_sample<Sample>(limiter_step(state.limit_gain_left, mix_l));
    const float mix_r = to_single(wide(s.hi_gain) * wide(state.gain_hi_right) * wide(high_r) +
                                  wide(s.lo_gain) * wide(state.gain_lo_right) * wide(narrowed_r));
    work_right[j] = mix_r;
    const Sample sample_r = to_output_sample<Sample>(limiter_step(state.limit_gain_right, mix_r));
    // Output is interleaved: frame j's left sample at 2j, its right at 2j + 1.
    out[2 * j] = sample_l;
    out[2 * j + 1] = sample_r;
  }
}

// frame_loop with the record, kept out of the loop without one, which then compiles as if the
// record did not exist.
template <class Sample>
[[gnu::noinline]] void recorded_frame_loop(ProcessorState& state, const BlockSettings& settings,
                                           const EnvelopeCoefficients& coefficients,
                                           WindowDeepestGains* deepest, Sample* out) {
  frame_loop<true>(state, settings, coefficients, deepest, out);
}

template <class Sample>
void run_frame_loop_into(ProcessorState& state, const BlockSettings& settings,
                         const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest,
                         Sample* out) {
  if (deepest == nullptr) {
    frame_loop<false>(state, settings, coefficients, nullptr, out);
    return;
  }
  *deepest = WindowDeepestGains{{1.0f, 1.0f, 1.0f, 1.0f}, {1.0f, 1.0f, 1.0f, 1.0f}};
  recorded_frame_loop(state, settings, coefficients, deepest, out);
}

}  // namespace

void run_frame_loop(ProcessorState& state, const BlockSettings& settings,
                    const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest) {
  // The state's sample type picks which buffer, and so which Sample instantiation, receives the
  // frames.
  if (state.sample_type == SampleType::float32) {
    run_frame_loop_into(state, settings, coefficients, deepest, state.float_output.data());
  } else {
    run_frame_loop_into(state, settings, coefficients, deepest, state.output_block.data());
  }
}

// Example: j = 30 gives 1 and j = 120 gives 0.5. restore_weighting only passes j from 1 upward, so
// no division by zero occurs there.
double restore_factor(int j) { return std::sqrt(kWeightNumerator / j); }

void restore_weighting(ProcessorState& state) {
  float* left = state.work_left.data();
  float* right = state.work_right.data();
  // The call with 1 turns each mix into its packed spectrum and the call with 0 below turns it
  // back. Element 0 is left unscaled by the loop.
  real_fft_reference(left, N / 2, 1);
  real_fft_reference(right, N / 2, 1);
  for (int j = 1; j < N; ++j) {
    const double factor = restore_factor(j);
    left[j] = to_single(wide(left[j]) * factor);
    right[j] = to_single(wide(right[j]) * factor);
  }
  real_fft_reference(left, N / 2, 0);
  real_fft_reference(right, N / 2, 0);
  // The float path interleaves through the shared helper and returns before the 16-bit conversion.
  if (state.sample_type == SampleType::float32) {
    interleave_float_samples(left, right, N, state.float_output.data());
    return;
  }
  int16_t* out = state.output_block.data();
  for (int j = 0; j < N; ++j) {
    out[2 * j] = to_sample16(wide(left[j]));
    out[2 * j + 1] = to_sample16(wide(right[j]));
  }
}

}  // namespace zelmar
