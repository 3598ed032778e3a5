// The studio's work on every change of a setting: the 30 s excerpt of the bench music processed,
// measured and charted (Session::render, the server's whole answer), and its parts.
#include <benchmark/benchmark.h>
#include <malloc.h>

#include <string>
#include <vector>

#include "lib/memory_run.h"
#include "studio/excerpt_render.h"
#include "studio/private_folder.h"
#include "studio/sound_source.h"
#include "studio/studio_session.h"

namespace {

using namespace zelmar;
using namespace zelmar::studio;

struct Case {
  const char* name;
  const char* mode;
  const char* loudness;
};

const Case kCases[] = {
    {"defaults", "simple", ""},
    {"preset", "ZedeRU", ""},
    {"preset_streaming", "ZedeRU", "streaming"},
    {"preset_quieter", "ZedeRU", "-23"},
};

StudioSettings settings_of(const Case& c) {
  StudioSettings settings;
  std::string error;
  read_studio_settings(
      [&](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "mode") return c.mode;
        if (std::string(name) == "loudness") return c.loudness;
        return std::nullopt;
      },
      settings, error);
  return settings;
}

// Freed memory kept for the next allocation, as the studio's main() has it.
const bool kMemoryKept = [] {
  mallopt(M_MMAP_THRESHOLD, 64 << 20);
  mallopt(M_TRIM_THRESHOLD, 256 << 20);
  return true;
}();

const LoadedSound& music() {
  static const LoadedSound sound = [] {
    LoadedSound loaded;
    std::string error;
    load_sound(ZELMAR_BENCH_MUSIC, "music.wav", loaded, error);
    return loaded;
  }();
  return sound;
}

// The server's whole answer to one change of a setting, the excerpt staying where it is.
void BM_StudioRender(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  PrivateFolder folder;
  std::string error;
  if (!folder.create(error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  Session session(folder);
  if (!session.open_file(ZELMAR_BENCH_MUSIC, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const StudioSettings settings = settings_of(c);
  std::string json;
  session.render(settings, -1, session.next_render_request(), json, error);  // the caches
  for (auto _ : state) {
    session.render(settings, -1, session.next_render_request(), json, error);
  }
}
BENCHMARK(BM_StudioRender)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)->UseRealTime();

// The processing of the excerpt alone (render_excerpt, its measurement included).
void BM_StudioExcerptProcessing(benchmark::State& state) {
  const Case& c = kCases[state.range(0)];
  state.SetLabel(c.name);
  const LoadedSound& sound = music();
  if (sound.frames() == 0) {
    state.SkipWithError("the bench music is missing");
    return;
  }
  ProcessingSettings processing;
  std::string error;
  processing_settings(settings_of(c), processing, error);
  std::vector<float> curve;
  if (processing.block.auto_eq > 0) {
    survey_sound(sound, processing.block, lib::memory_run_threads(0), curve);
  }
  const Excerpt excerpt = loudest_excerpt(sound);
  RenderedExcerpt rendered;
  for (auto _ : state) {
    render_excerpt(sound, excerpt, processing, curve, lib::memory_run_threads(0), rendered);
  }
}
BENCHMARK(BM_StudioExcerptProcessing)->DenseRange(0, 3)->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// The same for a decoded source, whose samples the program processes in float: the music as
// floats, the preset.
void BM_StudioExcerptProcessingFloat(benchmark::State& state) {
  LoadedSound sound = music();
  if (sound.frames() == 0) {
    state.SkipWithError("the bench music is missing");
    return;
  }
  for (const int16_t sample : sound.int16_samples) sound.float_samples.push_back(sample / 32768.0f);
  sound.sample_type = SampleType::float32;
  ProcessingSettings processing;
  std::string error;
  processing_settings(settings_of(kCases[1]), processing, error);
  std::vector<float> curve;
  survey_sound(sound, processing.block, lib::memory_run_threads(0), curve);
  const Excerpt excerpt = loudest_excerpt(sound);
  RenderedExcerpt rendered;
  for (auto _ : state) {
    render_excerpt(sound, excerpt, processing, curve, lib::memory_run_threads(0), rendered);
  }
}
BENCHMARK(BM_StudioExcerptProcessingFloat)->Unit(benchmark::kMillisecond)->UseRealTime();

// The loudness and spectrum of 30 s, as each rendering measures the processed excerpt.
void BM_StudioMeasureExcerpt(benchmark::State& state) {
  const LoadedSound& sound = music();
  if (sound.frames() == 0) {
    state.SkipWithError("the bench music is missing");
    return;
  }
  const Excerpt excerpt = loudest_excerpt(sound);
  SoundFigures figures;
  for (auto _ : state) {
    measure_sound(sound.int16_samples.data() + 2 * excerpt.start, excerpt.frames, figures);
  }
}
BENCHMARK(BM_StudioMeasureExcerpt)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
