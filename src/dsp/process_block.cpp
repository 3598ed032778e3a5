/*
 * Runs one analysis window through shaping and band split, then the frame loop, then, for a
 * weighted curve, restores the weighting. It does this either on a chosen path with state.tables
 * or by the readable step functions alone.
 */
#include "dsp/process_block.h"

#include "dsp/block_tables.h"
#include "dsp/dynamics.h"
#include "dsp/dynamics_fast.h"
#include "dsp/shaping.h"
#include "dsp/shaping_fast.h"

namespace zelmar {

void process_block(ProcessorState& state, const BlockSettings& settings,
                   WindowDeepestGains* deepest) {
  process_block_with(block_path_in_use(), state, settings, deepest);
}

void process_block_with(BlockPath path, ProcessorState& state, const BlockSettings& settings,
                        WindowDeepestGains* deepest) {
  const EnvelopeCoefficients coefficients = envelope_coefficients(settings);
  // Tables are rebuilt only when stale, so repeated windows with the same settings and eq_curve
  // skip the work.
  if (!block_tables_current(state, settings)) prepare_block_tables(state, settings);
  shape_and_split_fast(state, path);
  run_frame_loop_with(path, state, settings, coefficients, deepest);
  // The weighting is restored only after the frame loop, and only when the settings ask for a
  // weighted curve.
  if (settings.weighted_curve) restore_weighting_with(path, state);
}

void process_block_by_steps(ProcessorState& state, const BlockSettings& settings,
                            WindowDeepestGains* deepest) {
  const EnvelopeCoefficients coefficients = envelope_coefficients(settings);
  shape_and_split(state, settings);
  run_frame_loop(state, settings, coefficients, deepest);
  if (settings.weighted_curve) restore_weighting(state);
}

}  // namespace zelmar
