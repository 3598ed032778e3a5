// The planned spectral shaping (Kernels::shape_spectrum) of one window's spectra on every code
// level that has it, for the defaults and for the preset's equalizer with a flat surveyed curve.
#include <benchmark/benchmark.h>

#include <string>

#include "bench_input.h"
#include "dsp/block/plan.h"
#include "dsp/block/shaping.h"
#include "simd/dispatch.h"
#include "simd/kernels.h"

namespace zelmar::bench {
namespace {

// Times shape_spectrum alone on one fixed window. The spectra are made once before the loop and
// copied back, untimed, before each call, so every timed call starts from the same input.
void shape(benchmark::State& bench_state, SimdLevel level, bool equalizer) {
  const BlockSettings settings = equalizer ? preset_settings() : default_settings();
  ProcessorState state;
  init_processor_state(state);
  // Setting every even entry to 1 makes the flat surveyed curve the equalizer case uses, set
  // before the plan is prepared.
  for (int k = 0; k < BLOCK_FRAMES; k += 2) state.eq_curve[k] = 1.0f;
  prepare_block_plan(state, settings);
  // Two half blocks hold exactly one window, index 0.
  load_window(music_samples(2), 0, state);
  convert_window(state.input_window.data(), state.work_left.data(), state.work_right.data());
  const RunVector<float> spectrum_left = state.work_left;
  const RunVector<float> spectrum_right = state.work_right;
  const Kernels& kernels = kernels_for(level);
  for (auto _ : bench_state) {
    bench_state.PauseTiming();
    state.work_left = spectrum_left;
    state.work_right = spectrum_right;
    bench_state.ResumeTiming();
    kernels.shape_spectrum(state.plan, state.work_left.data(), state.work_right.data(),
                           state.low_left.data(), state.low_right.data());
    benchmark::DoNotOptimize(state.low_right.data());
  }
  bench_state.SetItemsProcessed(bench_state.iterations() * BLOCK_FRAMES);
}

// Registers one benchmark per code level and settings case, named like
// shape_spectrum/preset/<level>, at static initialisation.
const bool registered = [] {
  for (SimdLevel level : simd_levels_available()) {
    if (level == SimdLevel::reference) continue;  // no planned shaping there
    for (bool equalizer : {false, true}) {
      const std::string name = std::string("shape_spectrum/") +
                               (equalizer ? "preset/" : "defaults/") + simd_level_name(level);
      benchmark::RegisterBenchmark(name.c_str(), shape, level, equalizer)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  return true;
}();

}  // namespace
}  // namespace zelmar::bench
