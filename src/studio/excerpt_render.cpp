#include "studio/excerpt_render.h"

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>
#include <thread>
#include <type_traits>

#include "codec/codec_protocol.h"
#include "common/status_codes.h"
#include "dsp/loudness/loudness_stage.h"
#include "dsp/state.h"
#include "lib/memory_run.h"
#include "lib/record_series.h"
#include "report/spectrum.h"

namespace zelmar::studio {
namespace {

// Half blocks processed before the excerpt: about two seconds, longer than the compressors'
// release at its usual settings.
constexpr int64_t kLeadInHalfBlocks = 11;

// Frames the loudness stage's passes and the meters take at a time: small pieces keep the meters'
// scratch memory small and at hand.
constexpr int64_t kPassFrames = 4096;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The loudness stage on the processed excerpt, in place, measuring on a second thread where the
// render has one. False when a pass failed.
bool apply_loudness_stage(const LoudnessTarget& target, int threads, std::vector<float>& sound,
                          std::vector<float>& written, LoudnessOutcome& outcome) {
  const size_t frames = sound.size() / 2;
  const SoundPass pass = [&](const FrameSink& sink) {
    for (size_t done = 0; done < frames; done += kPassFrames) {
      if (!sink(sound.data() + 2 * done, std::min<size_t>(kPassFrames, frames - done))) {
        return false;
      }
    }
    return true;
  };
  // Its warnings (too short, too quiet) are for a console; the page shows the figures.
  const std::unique_ptr<std::FILE, FileCloser> quiet(std::fopen("/dev/null", "w"));
  if (!quiet) return false;
  LoudnessStage stage(target, 2, CANONICAL_RATE, static_cast<int64_t>(frames), true, threads);
  if (!stage.prepare(pass, "excerpt", quiet.get())) return false;
  const FrameSink write = [&](const float* piece, size_t count) {
    written.insert(written.end(), piece, piece + 2 * count);
    return true;
  };
  written.clear();
  if (!stage.write(pass, write)) return false;
  sound.swap(written);
  outcome = stage.outcome();
  return true;
}

// The processed excerpt as floats, 1.0 full scale.
void to_floats(const std::vector<int16_t>& samples, size_t from, size_t count,
               std::vector<float>& floats) {
  floats.resize(count);
  samples16_to_floats(samples.data() + from, count, floats.data());
}

void to_floats(const std::vector<float>& samples, size_t from, size_t count,
               std::vector<float>& floats) {
  floats.assign(samples.begin() + static_cast<std::ptrdiff_t>(from),
                samples.begin() + static_cast<std::ptrdiff_t>(from + count));
}

// The part of the padded layout (the converted path's: the sound starts a half block in) that is
// processed for `excerpt`: from kLeadInHalfBlocks before it, or the layout's start, to a half
// block after the one where it ends, or the layout's end, so that its last frames are cross-faded
// as in the whole run.
struct Region {
  int64_t start = 0;  // frames of the padded layout, on half blocks
  int64_t end = 0;
};

int64_t half_blocks_over(int64_t frames) {
  return (frames + kHalfBlockFrames - 1) / kHalfBlockFrames;
}

Region region_for(const Excerpt& excerpt, int64_t sound_frames) {
  const int64_t first = excerpt.start + kHalfBlockFrames;
  const int64_t after = (half_blocks_over(first + excerpt.frames) + 1) * kHalfBlockFrames;
  return {std::max<int64_t>(0, first - kLeadInHalfBlocks * kHalfBlockFrames),
          std::min(lib::padded_samples(2 * sound_frames) / 2, after)};
}

// Keeps `count` values of each series from value `from` on (as far as there are values).
void keep_values(std::vector<report::GainSeries>& all, size_t from, size_t count) {
  for (report::GainSeries& series : all) {
    const size_t begin = std::min(from, series.db.size());
    const size_t end = std::min(begin + count, series.db.size());
    series.db = std::vector<double>(series.db.begin() + static_cast<std::ptrdiff_t>(begin),
                                    series.db.begin() + static_cast<std::ptrdiff_t>(end));
  }
}

// render_excerpt without its guard against a lack of memory, on the sound's own samples.
template <class Sample>
int render_samples(const std::vector<Sample>& samples, const Excerpt& excerpt,
                   const ProcessingSettings& settings, const std::vector<float>& eq_curve,
                   int threads, std::vector<Sample>& padded, RenderedExcerpt& rendered) {
  const int64_t sound_frames = static_cast<int64_t>(samples.size() / 2);
  const Region region = region_for(excerpt, sound_frames);
  // The padded layout's frames in the region: silence, then the sound where it lies.
  padded.assign(static_cast<size_t>(2 * (region.end - region.start)), Sample{});
  const int64_t sound_from = std::max<int64_t>(region.start - kHalfBlockFrames, 0);
  const int64_t sound_to = std::min(region.end - kHalfBlockFrames, sound_frames);
  if (sound_to > sound_from) {
    std::copy(samples.begin() + 2 * sound_from, samples.begin() + 2 * sound_to,
              padded.begin() + 2 * (sound_from + kHalfBlockFrames - region.start));
  }

  RunRecord record;
  RunOptions options;
  options.record = &record;
  options.threads = threads;
  if (settings.block.auto_eq > 0) options.eq_curve = eq_curve.data();
  const int processed =
      lib::run_on_memory(settings.block, padded.data(), padded.size(), padded.data(), options);
  if (processed != EXIT_OK) return processed;

  const int64_t lead_in = excerpt.start + kHalfBlockFrames - region.start;
  to_floats(padded, static_cast<size_t>(2 * lead_in), static_cast<size_t>(2 * excerpt.frames),
            rendered.samples);
  rendered.gain_reduction = gain_reduction(record.deepest_gains);
  keep_values(rendered.gain_reduction, static_cast<size_t>(lead_in / kHalfBlockFrames),
              static_cast<size_t>(half_blocks_over(excerpt.frames)));
  return EXIT_OK;
}

template <class Sample>
double power_of(Sample sample) {
  const double value = sample;
  return value * value;
}

// The excerpt with the highest mean power, on the sound's own samples.
template <class Sample>
Excerpt loudest_in(const std::vector<Sample>& samples) {
  const int64_t frames = static_cast<int64_t>(samples.size() / 2);
  // The power of each half block, then the window of half blocks with the largest sum.
  std::vector<double> power;
  for (int64_t start = 0; start < frames; start += kHalfBlockFrames) {
    const int64_t end = std::min(frames, start + kHalfBlockFrames);
    double sum = 0;
    for (int64_t i = 2 * start; i < 2 * end; ++i) sum += power_of(samples[static_cast<size_t>(i)]);
    power.push_back(sum);
  }
  const auto span = static_cast<size_t>(half_blocks_over(excerpt_at(frames, 0).frames));
  double sum = 0;
  for (size_t i = 0; i < span && i < power.size(); ++i) sum += power[i];
  double loudest = sum;
  size_t loudest_start = 0;
  for (size_t first = 1; first + span <= power.size(); ++first) {
    sum += power[first + span - 1] - power[first - 1];
    if (sum > loudest) {
      loudest = sum;
      loudest_start = first;
    }
  }
  return excerpt_at(frames, static_cast<int64_t>(loudest_start) * kHalfBlockFrames);
}

// The loudness and the spectrum of the frames, the spectrum on a thread of its own.
template <class Sample>
bool measure_frames(const Sample* samples, int64_t frames, SoundFigures& figures) {
  report::SpectrumMeter spectrum(CANONICAL_RATE);
  std::thread spectrum_thread([&] {
    std::vector<float> piece;
    for (int64_t done = 0; done < frames; done += kPassFrames) {
      const int64_t count = std::min(kPassFrames, frames - done);
      if constexpr (std::is_same_v<Sample, float>) {
        spectrum.add(samples + 2 * done, static_cast<size_t>(count));
      } else {
        piece.resize(static_cast<size_t>(2 * count));
        samples16_to_floats(samples + 2 * done, piece.size(), piece.data());
        spectrum.add(piece.data(), static_cast<size_t>(count));
      }
    }
    figures.spectrum = spectrum.result();
  });
  report::LoudnessMeter loudness(CANONICAL_RATE, 2);
  for (int64_t done = 0; loudness.ok() && done < frames; done += kPassFrames) {
    loudness.add(samples + 2 * done, static_cast<size_t>(std::min(kPassFrames, frames - done)));
  }
  spectrum_thread.join();
  if (!loudness.ok()) return false;
  figures.loudness = loudness.result();
  return true;
}

}  // namespace

Excerpt excerpt_at(int64_t sound_frames, int64_t wanted_start) {
  Excerpt excerpt;
  excerpt.frames = std::min(sound_frames, kExcerptFrames);
  const int64_t last_start = (sound_frames - excerpt.frames) / kHalfBlockFrames * kHalfBlockFrames;
  const int64_t nearest =
      (std::max<int64_t>(wanted_start, 0) + kHalfBlockFrames / 2) / kHalfBlockFrames *
      kHalfBlockFrames;
  excerpt.start = std::min(nearest, last_start);
  return excerpt;
}

Excerpt loudest_excerpt(const LoadedSound& sound) {
  return sound.sample_type == SampleType::int16 ? loudest_in(sound.int16_samples)
                                                : loudest_in(sound.float_samples);
}

bool measure_sound(const int16_t* samples, int64_t frames, SoundFigures& figures) {
  return measure_frames(samples, frames, figures);
}

bool measure_sound(const float* samples, int64_t frames, SoundFigures& figures) {
  return measure_frames(samples, frames, figures);
}

bool survey_sound(const LoadedSound& sound, const BlockSettings& settings, int threads,
                  std::vector<float>& curve) {
  try {
    ProcessorState state;
    init_processor_state(state, sound.sample_type);
    const bool surveyed =
        sound.sample_type == SampleType::int16
            ? lib::survey_samples(state, settings, sound.int16_samples.data(),
                                  sound.int16_samples.size(), threads)
            : lib::survey_samples(state, settings, sound.float_samples.data(),
                                  sound.float_samples.size(), threads);
    if (!surveyed) return false;
    curve.assign(state.eq_curve.begin(), state.eq_curve.end());
    return true;
  } catch (const std::bad_alloc&) {
    return false;
  }
}

int render_excerpt(const LoadedSound& sound, const Excerpt& excerpt,
                   const ProcessingSettings& settings, const std::vector<float>& eq_curve,
                   int threads, RenderedExcerpt& rendered) {
  try {
    const int processed =
        sound.sample_type == SampleType::int16
            ? render_samples(sound.int16_samples, excerpt, settings, eq_curve, threads,
                             rendered.int16_region, rendered)
            : render_samples(sound.float_samples, excerpt, settings, eq_curve, threads,
                             rendered.float_region, rendered);
    if (processed != EXIT_OK) return processed;
    rendered.loudness_stage = settings.loudness.active();
    rendered.outcome = LoudnessOutcome{};
    // The float region, done with, takes what the stage writes.
    if (rendered.loudness_stage &&
        !apply_loudness_stage(settings.loudness, lib::memory_run_threads(threads),
                              rendered.samples, rendered.float_region, rendered.outcome)) {
      return EXIT_WRITE_FAILED;
    }
    return measure_sound(rendered.samples.data(), excerpt.frames, rendered.figures)
               ? EXIT_OK
               : EXIT_WRITE_FAILED;
  } catch (const std::bad_alloc&) {
    return EXIT_OUT_OF_MEMORY;
  }
}

}  // namespace zelmar::studio
