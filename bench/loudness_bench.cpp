// The loudness stage's passes over 60 s of the music in memory, as floats: the limited pass (the
// true-peak limiter pushed 4 dB into a -1.1 dBTP ceiling, with the loudness and true-peak meters
// of what it gives), and the true-peak meter alone, as the stage's first look measures.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_input.h"
#include "dsp/constants.h"
#include "dsp/loudness/k_weighted_meter.h"
#include "dsp/loudness/oversampled_peaks.h"
#include "dsp/loudness/true_peak_limiter.h"

namespace zelmar::bench {
namespace {

constexpr int kChannels = 2;
constexpr int kRate = 44100;
constexpr size_t kPieceFrames = 8192;  // as the stage hands the sound in memory to its passes

// The music's first 60 s (whole half blocks of it) as interleaved floats.
const std::vector<float>& music_floats() {
  static const std::vector<float> sound = [] {
    const std::vector<int16_t> samples = music_samples(60 * kRate * kChannels / HALF_BLOCK_SAMPLES);
    std::vector<float> floats(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) floats[i] = static_cast<float>(samples[i]) / 32768.0f;
    return floats;
  }();
  return sound;
}

template <class Sink>
void in_pieces(const std::vector<float>& sound, Sink&& sink) {
  const size_t frames = sound.size() / kChannels;
  for (size_t done = 0; done < frames; done += kPieceFrames) {
    sink(sound.data() + done * kChannels, std::min(kPieceFrames, frames - done));
  }
}

void BM_LimitedPass(benchmark::State& bench_state) {
  const std::vector<float>& sound = music_floats();
  const auto gain = static_cast<float>(db_to_linear(4.0));
  const auto ceiling = static_cast<float>(db_to_linear(-1.1));
  std::vector<float> limited;
  for (auto _ : bench_state) {
    TruePeakLimiter limiter(kChannels, kRate, gain, ceiling);
    KWeightedMeter loudness(kChannels, kRate);
    TruePeakMeter peaks(kChannels);
    const auto deliver = [&] {
      loudness.add(limited.data(), limited.size() / kChannels);
      peaks.add(limited.data(), limited.size() / kChannels);
    };
    in_pieces(sound, [&](const float* frames, size_t count) {
      limited.clear();
      limiter.add(frames, count, limited);
      deliver();
    });
    limited.clear();
    limiter.finish(limited);
    deliver();
    benchmark::DoNotOptimize(peaks.finish());
    benchmark::DoNotOptimize(loudness.integrated_lufs());
  }
}

void BM_TruePeakMeter(benchmark::State& bench_state) {
  const std::vector<float>& sound = music_floats();
  for (auto _ : bench_state) {
    TruePeakMeter peaks(kChannels);
    in_pieces(sound, [&](const float* frames, size_t count) { peaks.add(frames, count); });
    benchmark::DoNotOptimize(peaks.finish());
  }
}

BENCHMARK(BM_LimitedPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TruePeakMeter)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zelmar::bench
