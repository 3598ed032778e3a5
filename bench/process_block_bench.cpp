// process_block on consecutive windows of the benchmark music: defaults, the preset with a
// surveyed equalizer curve, and the defaults with the weighted curve on.
#include <benchmark/benchmark.h>

#include "bench_input.h"
#include "dsp/block/dynamics.h"
#include "dsp/block/plan.h"
#include "dsp/block/process_block.h"
#include "dsp/block/shaping.h"
#include "dsp/eq_survey/survey.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"

namespace zelmar::bench {
namespace {

constexpr int kHalfBlocks = 64;

const std::vector<int16_t>& music() {
  static const std::vector<int16_t> samples = music_samples(kHalfBlocks);
  return samples;
}

// Surveys the in-memory music: every window of two consecutive half blocks, then the curve.
void survey_music(ProcessorState& state, int strength) {
  const Kernels& kernels = active_kernels();
  int measured = 0;
  for (int w = 0; w + 1 < kHalfBlocks; ++w) {
    load_window(music(), w, state);
    measure_window(kernels, state.input_window.data(), state.work_left.data(),
                   state.work_right.data(), state.eq_curve.data());
    ++measured;
  }
  prepare_eq_curve(kernels, state.eq_curve.data(), BLOCK_FRAMES, measured, strength);
}

void run_blocks(benchmark::State& bench_state, const BlockSettings& settings) {
  ProcessorState state;
  init_processor_state(state);
  if (settings.auto_eq > 0) survey_music(state, settings.auto_eq - 1);
  prepare_block_plan(state, settings);
  int window = 0;
  for (auto _ : bench_state) {
    load_window(music(), window++, state);
    process_block(state, settings);
    benchmark::DoNotOptimize(state.output_block.data());
  }
  bench_state.SetItemsProcessed(bench_state.iterations() * BLOCK_FRAMES);
}

void BM_ProcessBlockDefaults(benchmark::State& s) { run_blocks(s, default_settings()); }

void BM_ProcessBlockAutoEq(benchmark::State& s) { run_blocks(s, preset_settings()); }

void BM_ProcessBlockWeightedCurve(benchmark::State& s) {
  BlockSettings settings = default_settings();
  settings.weighted_curve = true;
  run_blocks(s, settings);
}

// The frame loop alone (envelopes, mix, limiters, 16-bit output) on the bands of consecutive
// windows with the default settings; argument: 0 the portable level, 1 the fastest level.
void BM_FrameLoopDefaults(benchmark::State& bench_state) {
  const Kernels& kernels =
      kernels_for(bench_state.range(0) == 0 ? SimdLevel::portable : simd_levels_available().back());
  const BlockSettings settings = default_settings();
  ProcessorState state;
  init_processor_state(state);
  prepare_block_plan(state, settings);
  constexpr int kWindows = 24;
  std::vector<RunVector<float>> bands;  // per window: high left, high right, low left, low right
  for (int w = 0; w < kWindows; ++w) {
    load_window(music(), w, state);
    shape_and_split(state, settings);
    for (const auto* band : {&state.work_left, &state.work_right, &state.low_left, &state.low_right}) {
      bands.push_back(*band);
    }
  }
  const EnvelopeCoefficients coefficients = envelope_coefficients(settings);
  int window = 0;
  for (auto _ : bench_state) {
    const int w = window++ % kWindows;
    state.work_left = bands[4 * w];
    state.work_right = bands[4 * w + 1];
    state.low_left = bands[4 * w + 2];
    state.low_right = bands[4 * w + 3];
    kernels.run_frame_loop(state, settings, coefficients, nullptr);
    benchmark::DoNotOptimize(state.output_block.data());
  }
  bench_state.SetLabel(simd_level_name(kernels.level));
  bench_state.SetItemsProcessed(bench_state.iterations() * BLOCK_FRAMES);
}

BENCHMARK(BM_FrameLoopDefaults)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlockDefaults)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlockAutoEq)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ProcessBlockWeightedCurve)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace zelmar::bench
