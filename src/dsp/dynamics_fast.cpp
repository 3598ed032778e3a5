/*
 * Runs the second half of the block processor through the AVX2 routines when the build targets x86
 * and the avx2 path is asked for, and through the readable run_frame_loop and restore_weighting
 * otherwise. For the frame loop, the six gains in ProcessorState are copied into a FrameGains,
 * updated by the vector loop, then written back. The restore takes each channel forward through
 * real_fft, scales the spectrum by the restore table, transforms back and interleaves both
 * channels into output_block.
 */
#include "dsp/dynamics_fast.h"

#include "dsp/block_kernels.h"
#include "dsp/dynamics.h"
#include "dsp/fft.h"

namespace zelmar {
namespace {

constexpr int N = BLOCK_FRAMES;
constexpr float kLinearAttackNumerator = 0.023f;

#ifdef ZELMAR_BLOCK_X86
// Lanes alternate high and low band, left channel in lanes 0 and 1 and right in 2 and 3, so lane %
// 2 picks the band: lanes 0 and 2 take hi, lanes 1 and 3 take lo.
FrameLoopParams frame_loop_params(const BlockSettings& s, const EnvelopeCoefficients& c) {
  FrameLoopParams p{};
  const float thresholds[2] = {s.hi_thresh, s.lo_thresh};
  const float releases[2] = {c.release_step_hi, c.release_step_lo};
  const float coefs[2] = {c.attack_coef_hi, c.attack_coef_lo};
  const float attacks[2] = {s.hi_attack, s.lo_attack};
  const float gains[2] = {s.hi_gain, s.lo_gain};
  for (int lane = 0; lane < 4; ++lane) {
    const int band = lane % 2;  // lanes: hi_left, lo_left, hi_right, lo_right
    p.threshold[lane] = thresholds[band];
    p.release_step[lane] = releases[band];
    p.attack_coef[lane] = coefs[band];
    // Per-frame step of the linear attack, computed in double; an attack setting of 2.3 gives a
    // step of about 0.01.
    p.linear_step[lane] = static_cast<double>(kLinearAttackNumerator) / attacks[band];
    p.band_gain[lane] = gains[band];
  }
  p.width = s.lo_stereo;
  p.logarithmic = s.attack_curve;
  return p;
}
#endif

}  // namespace

void run_frame_loop_with(BlockPath path, ProcessorState& state, const BlockSettings& settings,
                         const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest) {
#ifdef ZELMAR_BLOCK_X86
  if (path == BlockPath::avx2) {
    // The envelope order must match the lane order of frame_loop_params: hi_left, lo_left,
    // hi_right, lo_right.
    FrameGains gains{{state.gain_hi_left, state.gain_lo_left, state.gain_hi_right,
                      state.gain_lo_right},
                     state.limit_gain_left,
                     state.limit_gain_right};
    avx2::run_frames(frame_loop_params(settings, coefficients), gains, state.work_left.data(),
                     state.work_right.data(), state.low_left.data(), state.low_right.data(),
                     state.output_block.data(), deepest);
    // Written back so that the next block's loop starts from the gains this one ended with.
    state.gain_hi_left = gains.envelope[0];
    state.gain_lo_left = gains.envelope[1];
    state.gain_hi_right = gains.envelope[2];
    state.gain_lo_right = gains.envelope[3];
    state.limit_gain_left = gains.limit_left;
    state.limit_gain_right = gains.limit_right;
    return;
  }
#endif
  (void)path;
  run_frame_loop(state, settings, coefficients, deepest);
}

void restore_weighting_with(BlockPath path, ProcessorState& state) {
#ifdef ZELMAR_BLOCK_X86
  if (path == BlockPath::avx2) {
    float* left = state.work_left.data();
    float* right = state.work_right.data();
    // N / 2 complex points make the real transform of all N values of each channel.
    real_fft(left, N / 2, 1);
    real_fft(right, N / 2, 1);
    avx2::scale_by_table(state.tables.restore.data(), 0, N, left, right);
    // The inverse transform after scaling returns the channels to samples before interleaving.
    real_fft(left, N / 2, 0);
    real_fft(right, N / 2, 0);
    avx2::interleave_samples16(left, right, state.output_block.data());
    return;
  }
#endif
  (void)path;
  restore_weighting(state);
}

}  // namespace zelmar
