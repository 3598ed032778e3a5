/*
 * Routes one window through the two halves of the block processor: shape_window deinterleaves the
 * samples and calls the kernel table's shape_signal, then finish_window calls the table's
 * finish_window. The by_steps entries run the readable step functions with the reference transform
 * and ignore the plan. The planned entries use the kernels' transform, shape_spectrum and frame
 * loop, and read state.plan as prepare_block_plan built it. process_block_by_steps bypasses the
 * table entirely and calls shape_and_split directly.
 */
#include "dsp/block/process_block.h"

#include "dsp/block/dynamics.h"
#include "dsp/block/dynamics_planned.h"
#include "dsp/block/shaping.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

// shape_window on the state's own window and arrays.
void shape_own_window(const Kernels& kernels, ProcessorState& state,
                      const BlockSettings& settings) {
  // The float path reads float_window and every other sample type reads input_window; both are
  // converted onto the same scale.
  if (state.sample_type == SampleType::float32) {
    shape_window(kernels, state, settings, state.float_window.data(), state_bands(state));
  } else {
    shape_window(kernels, state, settings, state.input_window.data(), state_bands(state));
  }
}

}  // namespace

void process_block(ProcessorState& state, const BlockSettings& settings,
                   WindowDeepestGains* deepest) {
  process_block_with(active_kernels(), state, settings, deepest);
}

void process_block_with(const Kernels& kernels, ProcessorState& state,
                        const BlockSettings& settings, WindowDeepestGains* deepest) {
  // Shaping must finish before the frame loop, because the loop reads the bands that shaping
  // leaves in work_left/work_right and low_left/low_right.
  shape_own_window(kernels, state, settings);
  finish_window(kernels, state, settings, deepest);
}

void process_block_by_steps(ProcessorState& state, const BlockSettings& settings,
                            WindowDeepestGains* deepest) {
  shape_and_split(state, settings);
  // The envelope coefficients are recomputed from the settings on every call. The closing pass
  // runs only with the weighted curve on, the same condition under which shape_spectra applies
  // pre-emphasis.
  run_frame_loop(state, settings, envelope_coefficients(settings), deepest);
  if (settings.weighted_curve) restore_weighting(state);
}

void process_block_planned(const Kernels& kernels, ProcessorState& state,
                           const BlockSettings& settings, WindowDeepestGains* deepest) {
  shape_own_window(kernels, state, settings);
  finish_window_planned(kernels, state, settings, deepest);
}

void shape_window(const Kernels& kernels, const ProcessorState& state,
                  const BlockSettings& settings, const int16_t* window, const WindowBands& bands) {
  // high_left/high_right receive the time signal here, and shape_signal then overwrites it in
  // place with the high band.
  kernels.split_channels(window, kSampleScale, BLOCK_FRAMES, bands.high_left, bands.high_right);
  kernels.shape_signal(kernels, state, settings, bands);
}

void shape_window(const Kernels& kernels, const ProcessorState& state,
                  const BlockSettings& settings, const float* window, const WindowBands& bands) {
  kernels.split_float_channels(window, kFloatSampleScale, BLOCK_FRAMES, bands.high_left,
                               bands.high_right);
  kernels.shape_signal(kernels, state, settings, bands);
}

void finish_window(const Kernels& kernels, ProcessorState& state, const BlockSettings& settings,
                   WindowDeepestGains* deepest) {
  kernels.finish_window(kernels, state, settings, deepest);
}

void shape_signal_by_steps(const Kernels& /*kernels*/, const ProcessorState& state,
                           const BlockSettings& settings, const WindowBands& bands) {
  // Only eq_curve is passed on from the state, so this entry never touches the plan.
  shape_signal(state.eq_curve.data(), settings, bands);
}

void finish_window_by_steps(const Kernels& /*kernels*/, ProcessorState& state,
                            const BlockSettings& settings, WindowDeepestGains* deepest) {
  run_frame_loop(state, settings, envelope_coefficients(settings), deepest);
  if (settings.weighted_curve) restore_weighting(state);
}

void shape_signal_planned(const Kernels& kernels, const ProcessorState& state,
                          const BlockSettings& /*settings*/, const WindowBands& bands) {
  // Both channels are forward-transformed in place (flag 1), then shaped and split in one pass
  // with the plan's factors. After that all four arrays are inverse-transformed (flag 0); the low
  // bands only come into being as spectra inside shape_spectrum.
  kernels.real_fft(bands.high_left, TRANSFORM_POINTS, 1);
  kernels.real_fft(bands.high_right, TRANSFORM_POINTS, 1);
  kernels.shape_spectrum(state.plan, bands.high_left, bands.high_right, bands.low_left,
                         bands.low_right);
  kernels.real_fft(bands.high_left, TRANSFORM_POINTS, 0);
  kernels.real_fft(bands.high_right, TRANSFORM_POINTS, 0);
  kernels.real_fft(bands.low_left, TRANSFORM_POINTS, 0);
  kernels.real_fft(bands.low_right, TRANSFORM_POINTS, 0);
}

void finish_window_planned(const Kernels& kernels, ProcessorState& state,
                           const BlockSettings& settings, WindowDeepestGains* deepest) {
  kernels.run_frame_loop(state, settings, envelope_coefficients(settings), deepest);
  // Uses the planned closing pass, which reads the plan's restore table; that table is filled only
  // when weighted_curve was on at plan time.
  if (settings.weighted_curve) restore_weighting_planned(kernels, state);
}

}  // namespace zelmar
