/*
 * Supplies the benchmark input. music_samples fills a buffer, sized in half blocks, with the bench
 * music's interleaved 16-bit samples, or with a synthetic signal when the file cannot be opened or
 * is too short. load_window copies two consecutive half blocks of that buffer into a processor's
 * input window.
 */
#include "bench_input.h"

#include <cmath>
#include <cstdio>


namespace zelmar::bench {

std::vector<int16_t> music_samples(int half_blocks) {
  std::vector<int16_t> samples(static_cast<size_t>(half_blocks) * HALF_BLOCK_SAMPLES);
  if (std::FILE* file = std::fopen(ZELMAR_BENCH_MUSIC, "rb")) {
    const size_t got = std::fread(samples.data(), sizeof(int16_t), samples.size(), file);
    std::fclose(file);
    if (got == samples.size()) return samples;
  }
  std::fprintf(stderr, "%s not readable: using a synthetic signal\n", ZELMAR_BENCH_MUSIC);
  for (size_t i = 0; i < samples.size(); ++i) {
    // i / 2 gives both samples of a frame the same time at 44,100 Hz; odd samples get the upper
    // tone at twice its frequency.
    const double t = static_cast<double>(i / 2) / 44100.0;
    samples[i] = static_cast<int16_t>(12000.0 * std::sin(2 * M_PI * 110.0 * t) +
                                      6000.0 * std::sin(2 * M_PI * 3300.0 * t * (1 + i % 2)));
  }
  return samples;
}

void load_window(const std::vector<int16_t>& samples, int index, ProcessorState& state) {
  const size_t half_blocks = samples.size() / HALF_BLOCK_SAMPLES;
  for (int half = 0; half < 2; ++half) {
    // Index half_blocks - 1 takes the last half block and then wraps to the first.
    const size_t from = ((index + half) % half_blocks) * HALF_BLOCK_SAMPLES;
    std::copy(samples.begin() + from, samples.begin() + from + HALF_BLOCK_SAMPLES,
              state.input_window.begin() + half * HALF_BLOCK_SAMPLES);
  }
}

}  // namespace zelmar::bench
