// The block processor: turns the whole analysis window (state.input_window) into output_block.
#pragma once

#include "dsp/settings.h"
#include "dsp/state.h"

namespace zelmar {

struct Kernels;
struct WindowDeepestGains;

// Processes one window: shaping and band split, then the band dynamics and output stage.
// Reads input_window and eq_curve, rewrites the work and low-band arrays and output_block, and
// carries the six gains on to the next call. Runs the code level in use (simd/dispatch.h); every
// level but the reference one reads state.plan, which prepare_block_plan (plan.h) must have built
// for these settings and the current eq_curve. When `deepest` is not null it receives the
// window's deepest envelope gains (run_frame_loop in dynamics.h), the same on every level; the
// output is the same either way.
void process_block(ProcessorState& state, const BlockSettings& settings,
                   WindowDeepestGains* deepest = nullptr);

// The same on the given level's kernels (Kernels::process_block).
void process_block_with(const Kernels& kernels, ProcessorState& state,
                        const BlockSettings& settings, WindowDeepestGains* deepest = nullptr);

// The readable definition that every level reproduces bit for bit: the step functions
// (shaping.h, dynamics.h) with the readable transform, without the plan.
void process_block_by_steps(ProcessorState& state, const BlockSettings& settings,
                            WindowDeepestGains* deepest = nullptr);

// The planned block processor: the steps fused into passes over the plan's factors, with the
// given kernels' parts (the portable and vector levels' Kernels::process_block).
void process_block_planned(const Kernels& kernels, ProcessorState& state,
                           const BlockSettings& settings, WindowDeepestGains* deepest);

// process_block_by_steps in the form of Kernels::process_block (the reference level's entry).
void process_block_by_steps_entry(const Kernels& kernels, ProcessorState& state,
                                  const BlockSettings& settings, WindowDeepestGains* deepest);

}  // namespace zelmar
