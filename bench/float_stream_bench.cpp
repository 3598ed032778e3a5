// The real-time float stream as a host drives it: one second of 48 kHz stereo music per iteration,
// in pieces of 64 or 512 frames. The processor time per iteration is the cost of a second of
// sound; the counter longest_call_us is the processor time of the longest single
// zelmar_float_stream_process call seen, which must fit well inside a 64-frame piece (1.33 ms),
// window_call_us the median of the calls that complete a half block, typical_call_us the median
// of all. Also the equalizer's curve made on the
// calling thread (zelmar_float_stream_learn(s, 0)) and off it (zelmar_curve_from_survey).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <memory>
#include <vector>

#include "bench_input.h"
#include "zelmar/zelmar.h"

namespace zelmar::bench {
namespace {

constexpr int kRate = 48000;

// The benchmark music as planar floats, taken as 48 kHz: `seconds` seconds of each channel.
const std::vector<std::vector<float>>& planar_music() {
  static const std::vector<std::vector<float>> channels = [] {
    const std::vector<int16_t> samples = music_samples(64);
    std::vector<std::vector<float>> planar(2);
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
      planar[0].push_back(static_cast<float>(samples[i]) / 32768.0f);
      planar[1].push_back(static_cast<float>(samples[i + 1]) / 32768.0f);
    }
    return planar;
  }();
  return channels;
}

// The calling thread's processor time, so that the longest call is the work it did, not the
// time another process held the core meanwhile.
double thread_time_us() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e6 + static_cast<double>(now.tv_nsec) * 1e-3;
}

struct Deleters {
  void operator()(zelmar_settings* s) const { zelmar_settings_free(s); }
  void operator()(zelmar_float_stream* s) const { zelmar_float_stream_free(s); }
};

enum class Work { defaults, preset_learning, settings_changing };

void stream_second(benchmark::State& state, Work work) {
  const auto piece = static_cast<size_t>(state.range(0));
  std::unique_ptr<zelmar_settings, Deleters> settings(zelmar_settings_new());
  std::unique_ptr<zelmar_settings, Deleters> preset(zelmar_settings_new());
  const char* words[] = {"ZedeRU"};
  zelmar_settings_from_words(preset.get(), words, 1);
  const zelmar_settings* used = work == Work::defaults ? settings.get() : preset.get();
  std::unique_ptr<zelmar_float_stream, Deleters> stream(
      zelmar_float_stream_new(used, kRate, 2, piece, nullptr));
  if (work != Work::defaults) {
    std::vector<float> curve(ZELMAR_CURVE_LENGTH, 0.0f);
    for (size_t k = 0; k < curve.size(); k += 2) curve[k] = 1.0f + static_cast<float>(k % 97);
    zelmar_float_stream_set_curve(stream.get(), curve.data());
  }
  if (work == Work::preset_learning) zelmar_float_stream_learn(stream.get(), 1);
  const auto& music = planar_music();
  const size_t length = music[0].size();
  std::vector<float> left(piece), right(piece);
  float* channels[2] = {left.data(), right.data()};
  size_t position = 0;
  int64_t calls = 0;
  std::vector<double> times;
  for (auto _ : state) {
    for (size_t done = 0; done < kRate; done += piece) {
      for (size_t i = 0; i < piece; ++i, position = (position + 1) % length) {
        left[i] = music[0][position];
        right[i] = music[1][position];
      }
      if (work == Work::settings_changing && ++calls % 50 == 0) {
        zelmar_float_stream_set_settings(stream.get(), calls % 100 == 0 ? settings.get() : preset.get());
      }
      const double start = thread_time_us();
      zelmar_float_stream_process(stream.get(), channels, channels, piece);
      times.push_back(thread_time_us() - start);
    }
  }
  // The calls that complete a half block (one for every 8192 frames at 44,100 Hz) are the
  // costliest: the median of that many of the longest calls is the window's cost; the longest
  // call also holds what the machine's other work added.
  std::sort(times.begin(), times.end());
  const double typical = times[times.size() / 2];
  const auto windows = static_cast<size_t>(static_cast<double>(times.size() * piece) * 44100.0 /
                                           kRate / 8192.0);
  const size_t first_window = times.size() - std::max<size_t>(windows, 1);
  state.counters["longest_call_us"] = times.back();
  state.counters["window_call_us"] = times[first_window + (times.size() - first_window) / 2];
  state.counters["typical_call_us"] = typical;
}

void BM_FloatStream48kStereo(benchmark::State& s) { stream_second(s, Work::defaults); }
void BM_FloatStream48kStereoPresetLearning(benchmark::State& s) {
  stream_second(s, Work::preset_learning);
}
void BM_FloatStream48kStereoSettingsChanging(benchmark::State& s) {
  stream_second(s, Work::settings_changing);
}

// One second of music surveyed, then the curve made from it.
void curve_making(benchmark::State& state, bool on_the_stream) {
  std::unique_ptr<zelmar_settings, Deleters> preset(zelmar_settings_new());
  const char* words[] = {"ZedeRU"};
  zelmar_settings_from_words(preset.get(), words, 1);
  std::unique_ptr<zelmar_float_stream, Deleters> stream(
      zelmar_float_stream_new(preset.get(), 44100, 2, 4096, nullptr));
  const auto& music = planar_music();
  std::vector<float> left(4096), right(4096), survey(ZELMAR_SURVEY_LENGTH), curve(ZELMAR_CURVE_LENGTH);
  float* channels[2] = {left.data(), right.data()};
  for (auto _ : state) {
    state.PauseTiming();
    zelmar_float_stream_learn(stream.get(), 1);
    for (size_t done = 0; done + 4096 <= 10 * 4096; done += 4096) {
      std::copy_n(music[0].begin() + static_cast<ptrdiff_t>(done), 4096, left.begin());
      std::copy_n(music[1].begin() + static_cast<ptrdiff_t>(done), 4096, right.begin());
      zelmar_float_stream_process(stream.get(), channels, channels, 4096);
    }
    state.ResumeTiming();
    if (on_the_stream) {
      zelmar_float_stream_learn(stream.get(), 0);
    } else {
      int windows = 0;
      zelmar_float_stream_stop_learning(stream.get(), survey.data(), &windows);
      zelmar_curve_from_survey(preset.get(), survey.data(), windows, curve.data());
    }
  }
}

void BM_FloatStreamLearnCurveOnTheStream(benchmark::State& s) { curve_making(s, true); }
void BM_FloatStreamCurveFromSurvey(benchmark::State& s) { curve_making(s, false); }

}  // namespace

BENCHMARK(BM_FloatStream48kStereo)->Arg(64)->Arg(512)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatStream48kStereoPresetLearning)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatStream48kStereoSettingsChanging)->Arg(64)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatStreamLearnCurveOnTheStream)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FloatStreamCurveFromSurvey)->Unit(benchmark::kMillisecond);

}  // namespace zelmar::bench
