// The studio's excerpt: where it lies, that it is the converted path's processing where the
// excerpt is the whole sound, and the export's progress read from a run's console text.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "studio/excerpt_render.h"
#include "studio/export_job.h"
#include "studio/sound_source.h"
#include "test_data.h"
#include "zelmar/zelmar.h"

namespace {

using namespace zelmar::studio;

constexpr int64_t kHalf = kHalfBlockFrames;

TEST(StudioExcerpt, StartsOnAHalfBlockInsideTheSound) {
  const struct {
    int64_t sound_frames;
    int64_t wanted;
    int64_t start;
    int64_t frames;
  } cases[] = {
      {1000, 0, 0, 1000},                                   // shorter than an excerpt: all of it
      {1000, 5000, 0, 1000},
      {kExcerptFrames, 3 * kHalf, 0, kExcerptFrames},
      {kExcerptFrames + 10 * kHalf, 3 * kHalf + 100, 3 * kHalf, kExcerptFrames},
      {kExcerptFrames + 10 * kHalf, 3 * kHalf + kHalf / 2, 4 * kHalf, kExcerptFrames},
      {kExcerptFrames + 10 * kHalf, -kHalf, 0, kExcerptFrames},
      {kExcerptFrames + 10 * kHalf + 5, 100 * kHalf, 10 * kHalf, kExcerptFrames},  // at the end
      {kExcerptFrames + 10 * kHalf - 5, 100 * kHalf, 9 * kHalf, kExcerptFrames},
  };
  for (const auto& c : cases) {
    const Excerpt excerpt = excerpt_at(c.sound_frames, c.wanted);
    EXPECT_EQ(excerpt.start, c.start) << c.sound_frames << " " << c.wanted;
    EXPECT_EQ(excerpt.frames, c.frames) << c.sound_frames << " " << c.wanted;
  }
}

TEST(StudioExcerpt, TheLoudestExcerptHoldsTheLoudPart) {
  // A minute of quiet noise with 10 s at full level from 40 s on.
  std::vector<int16_t> samples(2 * 60 * 44100);
  uint32_t noise = 1;
  for (size_t i = 0; i < samples.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    const bool loud = i >= 2u * 40 * 44100 && i < 2u * 50 * 44100;
    samples[i] = static_cast<int16_t>(static_cast<int>(noise >> 16) % (loud ? 30000 : 300));
  }
  const Excerpt excerpt = loudest_excerpt(samples);
  EXPECT_LE(excerpt.start, 40 * 44100);
  EXPECT_GE(excerpt.start + excerpt.frames, 50 * 44100);
  EXPECT_EQ(excerpt.start % kHalf, 0);
}

// A sound no longer than an excerpt is rendered whole, exactly as the converted path processes
// it (zelmar_process_float: the same padding, survey and processing).
TEST(StudioExcerpt, AWholeShortSoundIsTheConvertedPathsProcessing) {
  LoadedSound sound;
  std::string error;
  ASSERT_TRUE(load_sound(test_data_path("conformance/inputs/music-a.wav"), "music-a.wav", sound,
                         error))
      << error;
  ASSERT_LT(sound.frames(), kExcerptFrames);
  std::vector<float> input(sound.samples.size());
  for (size_t i = 0; i < input.size(); ++i) input[i] = sound.samples[i] / 32768.0f;
  for (const char* preset : {"", "ZedeRU"}) {
    SCOPED_TRACE(preset);
    StudioSettings settings;
    settings.mode = *preset == '\0' ? "simple" : preset;
    ProcessingSettings processing;
    ASSERT_TRUE(processing_settings(settings, processing, error)) << error;
    std::vector<float> curve;
    if (processing.block.auto_eq > 0) {
      ASSERT_TRUE(survey_sound(sound.samples, processing.block, 2, curve));
    }
    RenderedExcerpt rendered;
    const Excerpt excerpt = excerpt_at(sound.frames(), 0);
    ASSERT_EQ(render_excerpt(sound.samples, excerpt, processing, curve, 2, rendered), 0);

    zelmar_settings* library = zelmar_settings_new();
    const char* words[] = {preset};
    ASSERT_EQ(zelmar_settings_from_words(library, words, *preset == '\0' ? 0 : 1), ZELMAR_OK);
    std::vector<float> output(input.size());
    ASSERT_EQ(zelmar_process_float(library, input.data(), static_cast<size_t>(sound.frames()), 2,
                                   44100, output.data()),
              ZELMAR_OK);
    zelmar_settings_free(library);

    ASSERT_EQ(rendered.samples.size(), output.size());
    size_t differing = 0;
    for (size_t i = 0; i < output.size(); ++i) {
      differing += rendered.samples[i] != static_cast<int16_t>(std::lround(output[i] * 32768.0f));
    }
    EXPECT_EQ(differing, 0u);
    // One gain series per band and channel, a value per half block of the excerpt.
    ASSERT_EQ(rendered.gain_reduction.size(), 4u);
    EXPECT_EQ(rendered.gain_reduction[0].db.size(),
              static_cast<size_t>((excerpt.frames + kHalf - 1) / kHalf));
    EXPECT_TRUE(std::isfinite(rendered.figures.loudness.integrated_lufs));
  }
}

TEST(StudioExport, ProgressComesFromTheRunsCountdowns) {
  ProgressReader plain(false);
  EXPECT_EQ(plain.fraction(), 0.0);
  plain.add("block 10 ...          \rblock 9 ..");
  EXPECT_NEAR(plain.fraction(), 0.0, 1e-12);  // the last line is not whole yet
  plain.add(".          \rblock 5 ...          \r");
  EXPECT_NEAR(plain.fraction(), 0.95 * 0.5, 1e-12);
  plain.add("block 0 ...          \r");
  EXPECT_NEAR(plain.fraction(), 0.95, 1e-12);

  ProgressReader surveyed(true);
  surveyed.add("Measuring EQ on block 8 ...          \r");
  EXPECT_NEAR(surveyed.fraction(), 0.0, 1e-12);
  surveyed.add("Measuring EQ on block 2 ...          \rpreparing EQ curve...         \r");
  EXPECT_NEAR(surveyed.fraction(), 0.25 * 0.75, 1e-12);
  surveyed.add("block 4 ...          \rblock 1 ...          \r");
  EXPECT_NEAR(surveyed.fraction(), 0.25 + 0.7 * 0.75, 1e-12);
}

}  // namespace
