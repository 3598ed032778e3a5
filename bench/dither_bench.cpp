// The dithered rounding of a minute of stereo (about 5.3 M samples) to 16 bits: the one-by-one
// definition, the stretches side by side, and the stretches on threads.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench_input.h"
#include "dsp/quantize.h"
#include "dsp/quantize_threads.h"

namespace zelmar::bench {
namespace {

// The music as the loudness stage leaves it: floats off the 16-bit grid.
const std::vector<float>& minute_of_floats() {
  static const std::vector<float> floats = [] {
    const std::vector<int16_t> music = music_samples(322);
    std::vector<float> samples(music.size());
    for (size_t i = 0; i < music.size(); ++i) samples[i] = music[i] * (0.93f / 32768.0f);
    return samples;
  }();
  return floats;
}

template <typename Round>
void round_minute(benchmark::State& bench_state, Round round) {
  const std::vector<float>& samples = minute_of_floats();
  std::vector<int16_t> out(samples.size());
  Dither dither;
  for (auto _ : bench_state) {
    round(samples.data(), samples.size(), dither, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  bench_state.SetItemsProcessed(bench_state.iterations() * static_cast<int64_t>(samples.size()));
}

void BM_DitherOneByOne(benchmark::State& bench_state) {
  round_minute(bench_state, dither_to_16_bits_one_by_one);
}
BENCHMARK(BM_DitherOneByOne)->Unit(benchmark::kMillisecond);

void BM_DitherStretches(benchmark::State& bench_state) {
  round_minute(bench_state, [](const float* samples, size_t count, Dither& dither, int16_t* out) {
    dither_to_16_bits(samples, count, dither, out);
  });
}
BENCHMARK(BM_DitherStretches)->Unit(benchmark::kMillisecond);

void BM_DitherOnThreads(benchmark::State& bench_state) {
  const int threads = static_cast<int>(bench_state.range(0));
  round_minute(bench_state, [threads](const float* samples, size_t count, Dither& dither,
                                      int16_t* out) {
    dither_to_16_bits_on_threads(samples, count, dither, out, threads);
  });
}
BENCHMARK(BM_DitherOnThreads)->Arg(2)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zelmar::bench
