/*
 * Converts between the block settings and state gains and the per-lane arrays the planned frame
 * loops use. frame_loop_params spreads each band's settings over its left and right lanes.
 * frame_gains reads the six gains out of the state, and store_frame_gains writes them back after a
 * pass.
 */
#include "dsp/block/frame_lanes.h"

#include "dsp/block/dynamics.h"
#include "dsp/precision.h"
#include "dsp/state.h"

namespace zelmar {

FrameLoopParams frame_loop_params(const BlockSettings& s, const EnvelopeCoefficients& c) {
  FrameLoopParams p{};
  const float thresholds[2] = {s.hi_thresh, s.lo_thresh};
  const float releases[2] = {c.release_step_hi, c.release_step_lo};
  const float coefs[2] = {c.attack_coef_hi, c.attack_coef_lo};
  const float attacks[2] = {s.hi_attack, s.lo_attack};
  const float gains[2] = {s.hi_gain, s.lo_gain};
  for (int lane = 0; lane < 4; ++lane) {
    // Even lanes take the high band's settings and odd lanes the low band's, so lanes 0 and 2
    // match, as do 1 and 3.
    const int band = lane % 2;  // lanes: hi_left, lo_left, hi_right, lo_right
    p.threshold[lane] = thresholds[band];
    p.release_step[lane] = releases[band];
    p.attack_coef[lane] = coefs[band];
    // Divided in double as envelope_step's linear attack divides, so both loops lower by the same
    // step. Example: 2.3 ms gives 0.01.
    p.linear_step[lane] = wide(kLinearAttackNumerator) / wide(attacks[band]);
    p.band_gain[lane] = gains[band];
  }
  p.width = s.lo_stereo;
  p.logarithmic = s.attack_curve;
  return p;
}

FrameGains frame_gains(const ProcessorState& state) {
  return FrameGains{{state.gain_hi_left, state.gain_lo_left, state.gain_hi_right,
                     state.gain_lo_right},
                    state.limit_gain_left,
                    state.limit_gain_right};
}

// Must use the same lane-to-field mapping as frame_gains, or gains would swap between envelopes
// from one block to the next.
void store_frame_gains(const FrameGains& gains, ProcessorState& state) {
  state.gain_hi_left = gains.envelope[0];
  state.gain_lo_left = gains.envelope[1];
  state.gain_hi_right = gains.envelope[2];
  state.gain_lo_right = gains.envelope[3];
  state.limit_gain_left = gains.limit_left;
  state.limit_gain_right = gains.limit_right;
}

}  // namespace zelmar
