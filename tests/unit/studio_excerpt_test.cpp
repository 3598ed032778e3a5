// The studio's excerpt: where it lies, that it is the converted path's processing where the
// excerpt is the whole sound, and the export's progress read from a run's console text.

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "lib/memory_run.h"
#include "studio/excerpt_render.h"
#include "studio/export_job.h"
#include "studio/sound_source.h"
#include "test_data.h"
#include "zelmar/zelmar.h"

namespace {

using namespace zelmar::studio;
using zelmar::SampleType;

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
  // A minute of quiet noise with 10 s at full level from 40 s on, in 16-bit and float samples.
  LoadedSound sound;
  sound.int16_samples.resize(2 * 60 * 44100);
  uint32_t noise = 1;
  for (int16_t& sample : sound.int16_samples) {
    noise = noise * 1664525u + 1013904223u;
    const size_t i = static_cast<size_t>(&sample - sound.int16_samples.data());
    const bool loud = i >= 2u * 40 * 44100 && i < 2u * 50 * 44100;
    sample = static_cast<int16_t>(static_cast<int>(noise >> 16) % (loud ? 30000 : 300));
    sound.float_samples.push_back(sample / 32768.0f);
  }
  for (const SampleType type : {SampleType::int16, SampleType::float32}) {
    sound.sample_type = type;
    const Excerpt excerpt = loudest_excerpt(sound);
    EXPECT_LE(excerpt.start, 40 * 44100);
    EXPECT_GE(excerpt.start + excerpt.frames, 50 * 44100);
    EXPECT_EQ(excerpt.start % kHalf, 0);
  }
}

// A sound no longer than an excerpt is rendered whole, exactly as a whole run processes it with
// every frame processed: 16-bit samples as the program processes a 16-bit WAV with
// --every-frame (run_every_frame_on_memory), float samples as its float path does
// (zelmar_process_float on a float sound at 44,100 Hz: the same padding, survey and processing).
TEST(StudioExcerpt, AWholeShortSoundIsTheWholeRunsProcessing) {
  LoadedSound sound;
  std::string error;
  ASSERT_TRUE(load_sound(test_data_path("conformance/inputs/music-a.wav"), "music-a.wav", sound,
                         error))
      << error;
  ASSERT_EQ(sound.sample_type, SampleType::int16);
  ASSERT_LT(sound.frames(), kExcerptFrames);
  const size_t count = sound.int16_samples.size();
  for (const char* preset : {"", "ZedeRU"}) {
    StudioSettings settings;
    settings.mode = *preset == '\0' ? "simple" : preset;
    ProcessingSettings processing;
    ASSERT_TRUE(processing_settings(settings, processing, error)) << error;
    for (const SampleType type : {SampleType::int16, SampleType::float32}) {
      SCOPED_TRACE(std::string(preset) + (type == SampleType::int16 ? " int16" : " float"));
      sound.sample_type = type;
      // A float sound a little quieter, off the 16-bit grid.
      sound.float_samples.resize(count);
      for (size_t i = 0; i < count; ++i) sound.float_samples[i] = sound.int16_samples[i] / 40000.0f;
      std::vector<float> curve;
      if (processing.block.auto_eq > 0) {
        ASSERT_TRUE(survey_sound(sound, processing.block, 2, curve));
      }
      RenderedExcerpt rendered;
      const Excerpt excerpt = excerpt_at(sound.frames(), 0);
      ASSERT_EQ(render_excerpt(sound, excerpt, processing, curve, 2, rendered), 0);

      std::vector<float> whole(count);
      if (type == SampleType::int16) {
        std::vector<int16_t> processed(count);
        ASSERT_EQ(zelmar::lib::run_every_frame_on_memory(processing.block,
                                                         sound.int16_samples.data(), count,
                                                         processed.data(), 2),
                  0);
        for (size_t i = 0; i < count; ++i) whole[i] = processed[i] / 32768.0f;
      } else {
        zelmar_settings* library = zelmar_settings_new();
        const char* words[] = {preset};
        ASSERT_EQ(zelmar_settings_from_words(library, words, *preset == '\0' ? 0 : 1), ZELMAR_OK);
        ASSERT_EQ(zelmar_process_float(library, sound.float_samples.data(),
                                       static_cast<size_t>(sound.frames()), 2, 44100,
                                       whole.data()),
                  ZELMAR_OK);
        zelmar_settings_free(library);
      }
      ASSERT_EQ(rendered.samples.size(), count);
      const BitMismatches mismatches = compare_bits(rendered.samples.data(), whole.data(), count);
      EXPECT_EQ(mismatches.count, 0u) << "first at " << mismatches.first;
      // One gain series per band and channel, a value per half block of the excerpt.
      ASSERT_EQ(rendered.gain_reduction.size(), 4u);
      EXPECT_EQ(rendered.gain_reduction[0].db.size(),
                static_cast<size_t>((excerpt.frames + kHalf - 1) / kHalf));
      EXPECT_TRUE(std::isfinite(rendered.figures.loudness.integrated_lufs));
    }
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
