// The block processor: turns the whole analysis window (state.input_window, or float_window on
// the float path) into output_block (float_output).
#pragma once

#include <cstdint>

#include "dsp/block/shaping.h"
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

// The same on the given level's kernels (shape_window, then finish_window).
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

// The two halves of process_block, as the kernel table runs them: process_block is shape_window
// on the state's own window (input_window or float_window, as its sample_type says) and arrays
// (state_bands), then finish_window.
//
// The first half: conversion of `window` (Kernels::split_channels or split_float_channels), then
// Kernels::shape_signal: forward transforms, spectral shaping, band split and inverse transforms
// into `bands`. Reads nothing of the state but plan and eq_curve, and writes nothing of it, so it
// may run in one thread while finish_window runs on the same state in another.
void shape_window(const Kernels& kernels, const ProcessorState& state,
                  const BlockSettings& settings, const int16_t* window, const WindowBands& bands);
void shape_window(const Kernels& kernels, const ProcessorState& state,
                  const BlockSettings& settings, const float* window, const WindowBands& bands);

// The second half, on the bands in the state's own arrays: the frame loop (bass width, envelopes,
// mix, limiter, the output samples of the state's sample_type into output_block or float_output,
// the six gains carried on) and the weighted curve's closing pass.
void finish_window(const Kernels& kernels, ProcessorState& state, const BlockSettings& settings,
                   WindowDeepestGains* deepest);

// The kernel table's entries (Kernels::shape_signal and Kernels::finish_window): the step
// functions (the reference level) and the planned passes with the kernels' parts (every other
// level).
void shape_signal_by_steps(const Kernels& kernels, const ProcessorState& state,
                           const BlockSettings& settings, const WindowBands& bands);
void finish_window_by_steps(const Kernels& kernels, ProcessorState& state,
                            const BlockSettings& settings, WindowDeepestGains* deepest);
void shape_signal_planned(const Kernels& kernels, const ProcessorState& state,
                          const BlockSettings& settings, const WindowBands& bands);
void finish_window_planned(const Kernels& kernels, ProcessorState& state,
                           const BlockSettings& settings, WindowDeepestGains* deepest);

}  // namespace zelmar
