// The excerpt the studio lets the user hear: where it lies in the sound, its processing (on every
// change of a setting) and its measurements, as near to the whole file's processing as a part of
// it can be.
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/constants.h"
#include "dsp/loudness/loudness_outcome.h"
#include "report/loudness.h"
#include "report/report_input.h"
#include "studio/sound_source.h"
#include "studio/studio_settings.h"

namespace zelmar::studio {

// The longest excerpt: 30 s.
constexpr int64_t kExcerptFrames = int64_t{30} * 44100;
// Excerpts start on the processing's half blocks (186 ms), where its windows start.
constexpr int64_t kHalfBlockFrames = HALF_BLOCK_FRAMES;

struct Excerpt {
  int64_t start = 0;   // first frame, a multiple of kHalfBlockFrames
  int64_t frames = 0;  // at most kExcerptFrames
};

// The excerpt that starts on the half block nearest to frame `wanted_start`, as long as the sound
// allows (the whole of a sound shorter than kExcerptFrames), kept inside the sound.
Excerpt excerpt_at(int64_t sound_frames, int64_t wanted_start);

// The excerpt of `sound` with the highest mean power of all that start on a half block.
Excerpt loudest_excerpt(const LoadedSound& sound);

// What the page shows of a sound: its loudness (report/loudness.h) and its long-term spectrum.
struct SoundFigures {
  report::LoudnessResult loudness{};
  std::vector<report::FrequencyPoint> spectrum;
};

// Measures `frames` interleaved stereo frames (16-bit, or float at 1.0 full scale). False when
// the loudness library fails.
bool measure_sound(const int16_t* samples, int64_t frames, SoundFigures& figures);
bool measure_sound(const float* samples, int64_t frames, SoundFigures& figures);

// The equalizer's curve of the whole sound for `settings` (which must have the equalizer on), as
// the program surveys the sound it processes. False when memory is short.
bool survey_sound(const LoadedSound& sound, const BlockSettings& settings, int threads,
                  std::vector<float>& curve);

struct RenderedExcerpt {
  std::vector<float> samples;    // the processed excerpt, interleaved stereo, 1.0 full scale
  SoundFigures figures;          // of `samples`
  // The deepest gain of each band and channel per half block of the excerpt (lib/record_series.h).
  std::vector<report::GainSeries> gain_reduction;
  bool loudness_stage = false;   // the settings have a loudness target or ceiling
  LoudnessOutcome outcome;       // what the stage did to the excerpt
  // Working memory, kept from one rendering to the next: fresh memory costs more to touch than
  // the processing of an excerpt takes.
  std::vector<int16_t> int16_region;
  std::vector<float> float_region;
};

// Processes `excerpt` of `sound` with `settings`, in the sound's own samples (16-bit or float, as
// the program processes it): the sound is laid out as a whole run lays it out with every frame
// processed (a half block of silence before it), and the processing starts about two seconds
// before the excerpt, so that the compressors have settled where it begins; with the equalizer
// on, `eq_curve` is the whole sound's (survey_sound). A loudness target or ceiling is applied to
// the excerpt as if it were the whole file (the whole file's gain can differ a little). Returns
// EXIT_OK, EXIT_OUT_OF_MEMORY or EXIT_WRITE_FAILED (the loudness library failed).
int render_excerpt(const LoadedSound& sound, const Excerpt& excerpt,
                   const ProcessingSettings& settings, const std::vector<float>& eq_curve,
                   int threads, RenderedExcerpt& rendered);

}  // namespace zelmar::studio
