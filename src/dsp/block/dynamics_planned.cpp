/*
 * Runs the weighted curve's closing pass through a Kernels table, with the scaling factors taken
 * from state.plan.restore instead of computed per element. It follows the same order as
 * restore_weighting: forward transforms, scaling, inverse transforms, conversion. It also holds
 * the portable versions of two kernel parts.
 */
#include "dsp/block/dynamics_planned.h"

#include "dsp/block/dynamics.h"
#include "dsp/constants.h"
#include "dsp/precision.h"
#include "dsp/samples.h"
#include "dsp/state.h"
#include "simd/kernels.h"

namespace zelmar {

void restore_weighting_planned(const Kernels& kernels, ProcessorState& state) {
  float* left = state.work_left.data();
  float* right = state.work_right.data();
  kernels.real_fft(left, TRANSFORM_POINTS, 1);
  kernels.real_fft(right, TRANSFORM_POINTS, 1);
  // Unlike restore_weighting's loop, this scales element 0 too, by the table's first entry.
  kernels.scale_by_table(state.plan.restore.data(), left, right);
  kernels.real_fft(left, TRANSFORM_POINTS, 0);
  kernels.real_fft(right, TRANSFORM_POINTS, 0);
  if (state.sample_type == SampleType::float32) {
    interleave_float_samples(left, right, BLOCK_FRAMES, state.float_output.data());
  } else {
    kernels.interleave_samples16(left, right, state.output_block.data());
  }
}

void scale_by_table(const double* factors, float* left, float* right) {
  for (int i = 0; i < BLOCK_FRAMES; ++i) {
    left[i] = to_single(wide(left[i]) * factors[i]);
    right[i] = to_single(wide(right[i]) * factors[i]);
  }
}

void interleave_samples16(const float* left, const float* right, int16_t* out) {
  for (int j = 0; j < BLOCK_FRAMES; ++j) {
    // Same per-sample conversion as restore_weighting's 16-bit loop.
    out[2 * j] = to_sample16(wide(left[j]));
    out[2 * j + 1] = to_sample16(wide(right[j]));
  }
}

}  // namespace zelmar
