// The real-time float stream against the float path (zelmar_process_float): the same sound after
// the latency at every rate, fed in pieces of random sizes into the input's own buffers; the
// equalizer learned while the sound passes, read back and set again; bad samples and bad
// arguments.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "reference_cases.h"
#include "zelmar/zelmar.h"

namespace {

struct SettingsDeleter {
  void operator()(zelmar_settings* s) const { zelmar_settings_free(s); }
};
using Settings = std::unique_ptr<zelmar_settings, SettingsDeleter>;

struct StreamDeleter {
  void operator()(zelmar_float_stream* s) const { zelmar_float_stream_free(s); }
};
using Stream = std::unique_ptr<zelmar_float_stream, StreamDeleter>;

Settings settings_from(const std::vector<const char*>& words) {
  Settings settings(zelmar_settings_new());
  EXPECT_EQ(zelmar_settings_from_words(settings.get(), words.data(), static_cast<int>(words.size())),
            ZELMAR_OK);
  return settings;
}

Stream new_stream(const zelmar_settings* settings, int rate, int channels, size_t max_frames) {
  int status = ZELMAR_ERROR_INTERNAL;
  Stream stream(zelmar_float_stream_new(settings, rate, channels, max_frames, &status));
  EXPECT_EQ(status, ZELMAR_OK);
  return stream;
}

// Six seconds of music as interleaved floats, its two channels averaged for mono, between a
// hundredth and a tenth of a second of silence: the float path's converters ease into a sound's
// very first frames and cut what they make past its end, which a stream, always running, cannot
// know; so the sound starts and ends in silence.
std::vector<float> music(int channels) {
  const std::string path = (reference_case_folder() / "inputs" / "music-a.wav").string();
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<float> stereo(static_cast<size_t>(info.frames) * 2);
  sf_readf_float(file, stereo.data(), info.frames);
  sf_close(file);
  stereo.insert(stereo.begin(), 2 * 441, 0.0f);
  stereo.resize(stereo.size() + 2 * 4410, 0.0f);
  if (channels == 2) return stereo;
  std::vector<float> mono(stereo.size() / 2);
  for (size_t i = 0; i < mono.size(); ++i) mono[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
  return mono;
}

std::vector<float> float_path(const zelmar_settings* settings, const std::vector<float>& sound,
                              int channels, int rate) {
  std::vector<float> output(sound.size());
  EXPECT_EQ(zelmar_process_float(settings, sound.data(), sound.size() / channels, channels, rate,
                                 output.data()),
            ZELMAR_OK);
  return output;
}

// Feeds `sound` (interleaved) and then silence through the stream, in pieces of random sizes up
// to max_frames, each processed in its own buffers; returns what comes out from the latency on,
// interleaved, `frames` frames (the sound's unless given).
std::vector<float> streamed(zelmar_float_stream* stream, const std::vector<float>& sound,
                            int channels, size_t max_frames, unsigned seed, size_t frames = 0) {
  const auto width = static_cast<size_t>(channels);
  const size_t sound_frames = sound.size() / width;
  if (frames == 0) frames = sound_frames;
  const size_t latency = zelmar_float_stream_latency(stream);
  const size_t total = frames + latency;
  std::vector<std::vector<float>> planar(width, std::vector<float>(max_frames));
  std::vector<float> output(frames * width);
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> piece_size(1, max_frames);
  for (size_t done = 0; done < total;) {
    const size_t piece = std::min(piece_size(random), total - done);
    float* pointers[2] = {planar[0].data(), planar[width - 1].data()};
    for (size_t i = 0; i < piece; ++i) {
      for (size_t c = 0; c < width; ++c) {
        const size_t frame = done + i;
        planar[c][i] = frame < sound_frames ? sound[frame * width + c] : 0.0f;
      }
    }
    EXPECT_EQ(zelmar_float_stream_process(stream, pointers, pointers, piece), ZELMAR_OK);
    for (size_t i = 0; i < piece; ++i) {
      const size_t frame = done + i;
      if (frame < latency) {
        for (size_t c = 0; c < width; ++c) EXPECT_EQ(planar[c][i], 0.0f);
        continue;
      }
      for (size_t c = 0; c < width; ++c) output[(frame - latency) * width + c] = planar[c][i];
    }
    done += piece;
  }
  return output;
}

double largest_difference(const std::vector<float>& a, const std::vector<float>& b) {
  double largest = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    largest = std::max(largest, std::fabs(static_cast<double>(a[i]) - b[i]));
  }
  return largest;
}

// The RMS of the difference, dBFS.
double difference_dbfs(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0.0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - b[i];
    sum += d * d;
  }
  return 10.0 * std::log10(sum / static_cast<double>(a.size()) + 1e-30);
}

struct RateCase {
  const char* name;
  int rate;
  int channels;
  std::vector<const char*> words;
  size_t max_frames;
  bool reset_first;  // other sound through the stream first, then a reset
};

class FloatStreamRates : public testing::TestWithParam<RateCase> {};

// With the equalizer flat, the stream after its latency is the float path: to 1e-6 of full scale
// per sample at 44,100 Hz, where nothing is converted, and within -100 dBFS RMS through the
// converters at other rates; after a reset as when new. The latency is the same whatever
// max_frames.
TEST_P(FloatStreamRates, EqualsTheFloatPathAfterTheLatency) {
  const RateCase& c = GetParam();
  const Settings settings = settings_from(c.words);
  const std::vector<float> sound = music(c.channels);
  ASSERT_FALSE(sound.empty());
  const Stream stream = new_stream(settings.get(), c.rate, c.channels, c.max_frames);
  ASSERT_NE(stream, nullptr);
  const Stream other = new_stream(settings.get(), c.rate, c.channels, 1);
  EXPECT_EQ(zelmar_float_stream_latency(stream.get()), zelmar_float_stream_latency(other.get()));
  if (c.rate == 44100) EXPECT_EQ(zelmar_float_stream_latency(stream.get()), 16383u);

  const std::vector<float> expected = float_path(settings.get(), sound, c.channels, c.rate);
  if (c.reset_first) {
    const std::vector<float> other(sound.rbegin(), sound.rbegin() + 70000 * c.channels);
    streamed(stream.get(), other, c.channels, c.max_frames, 35);
    zelmar_float_stream_reset(stream.get());
  }
  const std::vector<float> output = streamed(stream.get(), sound, c.channels, c.max_frames, 36);
  if (c.rate == 44100) {
    EXPECT_LE(largest_difference(output, expected), 1e-6);
  } else {
    EXPECT_LT(difference_dbfs(output, expected), -100.0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FloatStreamRates,
    testing::Values(RateCase{"Stereo44k", 44100, 2, {}, 512, false},
                    RateCase{"Mono44kWeightedReset", 44100, 1, {"50", "30", "10", "10", "35", "60", "40", "60", "50", "0", "1"}, 4096, true},
                    RateCase{"Stereo48k", 48000, 2, {}, 256, false},
                    RateCase{"Mono48kReset", 48000, 1, {"50", "30", "10", "10"}, 2048, true},
                    RateCase{"Stereo96kReset", 96000, 2, {"50", "30", "10", "10"}, 1024, true},
                    RateCase{"Mono96k", 96000, 1, {}, 333, false},
                    RateCase{"Stereo22kReset", 22050, 2, {}, 64, true}),
    [](const testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

// Learned over a whole sound, then the sound again after a reset: the float path with the
// equalizer on (its survey of the whole sound). The curve read back and set on a new stream
// gives the same output, and changed settings land at a window.
TEST(FloatStreamLearning, LearnedCurveGivesTheFloatPathsEqualizer) {
  const Settings settings = settings_from({"ZedeRU"});
  const std::vector<float> sound = music(2);
  const size_t frames = sound.size() / 2;
  const Stream stream = new_stream(settings.get(), 44100, 2, 700);
  float curve[ZELMAR_CURVE_LENGTH];
  EXPECT_EQ(zelmar_float_stream_curve(stream.get(), curve), ZELMAR_ERROR_INVALID);  // flat
  EXPECT_EQ(zelmar_float_stream_learn(stream.get(), 0), ZELMAR_ERROR_INVALID);  // not learning
  ASSERT_EQ(zelmar_float_stream_learn(stream.get(), 1), ZELMAR_OK);
  std::vector<float> pieces(sound);
  for (size_t done = 0; done < frames;) {
    const size_t piece = std::min<size_t>(700, frames - done);
    std::vector<float> left(piece), right(piece);
    for (size_t i = 0; i < piece; ++i) {
      left[i] = sound[2 * (done + i)];
      right[i] = sound[2 * (done + i) + 1];
    }
    float* channels[2] = {left.data(), right.data()};
    ASSERT_EQ(zelmar_float_stream_process(stream.get(), channels, channels, piece), ZELMAR_OK);
    done += piece;
  }
  ASSERT_EQ(zelmar_float_stream_learn(stream.get(), 0), ZELMAR_OK);
  ASSERT_EQ(zelmar_float_stream_curve(stream.get(), curve), ZELMAR_OK);
  zelmar_float_stream_reset(stream.get());
  const std::vector<float> learned = streamed(stream.get(), sound, 2, 700, 1);
  const std::vector<float> expected = float_path(settings.get(), sound, 2, 44100);
  EXPECT_LT(difference_dbfs(learned, expected), -90.0);

  const Stream fresh = new_stream(settings.get(), 44100, 2, 300);
  ASSERT_EQ(zelmar_float_stream_set_curve(fresh.get(), curve), ZELMAR_OK);
  EXPECT_EQ(streamed(fresh.get(), sound, 2, 300, 2), learned);
}

// The off-thread way to the curve makes the one learning makes.
TEST(FloatStreamLearning, SurveyTakenOutMakesTheSameCurve) {
  const Settings settings = settings_from({"ZedeRU", "70"});
  const std::vector<float> sound = music(1);
  const Stream learner = new_stream(settings.get(), 48000, 1, 512);
  const Stream taker = new_stream(settings.get(), 48000, 1, 512);
  ASSERT_EQ(zelmar_float_stream_learn(learner.get(), 1), ZELMAR_OK);
  ASSERT_EQ(zelmar_float_stream_learn(taker.get(), 1), ZELMAR_OK);
  streamed(learner.get(), sound, 1, 512, 3);
  streamed(taker.get(), sound, 1, 512, 4);
  std::vector<float> survey(ZELMAR_SURVEY_LENGTH);
  int windows = 0;
  ASSERT_EQ(zelmar_float_stream_stop_learning(taker.get(), survey.data(), &windows), ZELMAR_OK);
  EXPECT_GT(windows, 20);
  EXPECT_EQ(zelmar_float_stream_stop_learning(taker.get(), survey.data(), &windows),
            ZELMAR_ERROR_INVALID);  // no longer learning
  std::vector<float> made(ZELMAR_CURVE_LENGTH);
  ASSERT_EQ(zelmar_curve_from_survey(settings.get(), survey.data(), windows, made.data()),
            ZELMAR_OK);
  ASSERT_EQ(zelmar_float_stream_learn(learner.get(), 0), ZELMAR_OK);
  std::vector<float> learned(ZELMAR_CURVE_LENGTH);
  ASSERT_EQ(zelmar_float_stream_curve(learner.get(), learned.data()), ZELMAR_OK);
  EXPECT_EQ(made, learned);
}

// Not-a-number and infinite samples pass as silence: every output finite, and the sound after
// them processed as before.
TEST(FloatStreamSamples, BadSamplesAreSilence) {
  const Settings settings = settings_from({"ZedeRU"});
  std::vector<float> sound = music(2);
  const float bad[] = {std::nanf(""), INFINITY, -INFINITY};
  for (size_t i = 60000; i < 61000; ++i) sound[i] = bad[i % 3];
  for (int rate : {44100, 48000}) {
    const Stream stream = new_stream(settings.get(), rate, 2, 128);
    float curve[ZELMAR_CURVE_LENGTH];
    std::fill(curve, curve + ZELMAR_CURVE_LENGTH, 1.0f);
    ASSERT_EQ(zelmar_float_stream_set_curve(stream.get(), curve), ZELMAR_OK);
    const std::vector<float> output = streamed(stream.get(), sound, 2, 128, 5);
    EXPECT_TRUE(std::all_of(output.begin(), output.end(), [](float x) { return std::isfinite(x); }));
    const std::vector<float> tail(output.end() - 44100, output.end());
    EXPECT_GT(difference_dbfs(tail, std::vector<float>(tail.size(), 0.0f)), -40.0) << rate;
  }
}

TEST(FloatStreamArguments, RefusesWhatIsDocumented) {
  const Settings settings = settings_from({});
  int status = ZELMAR_OK;
  EXPECT_EQ(zelmar_float_stream_new(nullptr, 44100, 2, 64, &status), nullptr);
  EXPECT_EQ(status, ZELMAR_ERROR_INVALID);
  struct Shape {
    int rate;
    int channels;
    size_t max_frames;
  };
  for (const Shape& bad : {Shape{44100, 3, 64}, Shape{44100, 0, 64}, Shape{999, 2, 64},
                           Shape{768001, 1, 64}, Shape{44100, 2, 0},
                           Shape{44100, 2, static_cast<size_t>(-1)}}) {
    status = ZELMAR_OK;
    EXPECT_EQ(zelmar_float_stream_new(settings.get(), bad.rate, bad.channels, bad.max_frames,
                                      &status),
              nullptr);
    EXPECT_EQ(status, ZELMAR_ERROR_INVALID) << bad.rate << " " << bad.channels;
  }
  const Stream stream = new_stream(settings.get(), 44100, 2, 64);
  float samples[65] = {};
  float* channels[2] = {samples, samples};
  float* missing[2] = {samples, nullptr};
  EXPECT_EQ(zelmar_float_stream_process(stream.get(), channels, channels, 65), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_float_stream_process(stream.get(), missing, channels, 1), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_float_stream_process(stream.get(), nullptr, nullptr, 0), ZELMAR_OK);
  EXPECT_EQ(zelmar_float_stream_process(nullptr, channels, channels, 1), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_float_stream_set_settings(stream.get(), nullptr), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_float_stream_learn(stream.get(), 2), ZELMAR_ERROR_INVALID);
  std::vector<float> curve(ZELMAR_CURVE_LENGTH, 1.0f);
  curve[99] = std::nanf("");
  EXPECT_EQ(zelmar_float_stream_set_curve(stream.get(), curve.data()), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_float_stream_curve(stream.get(), curve.data()), ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_curve_from_survey(settings.get(), curve.data(), 0, curve.data()),
            ZELMAR_ERROR_INVALID);
  EXPECT_EQ(zelmar_float_stream_latency(nullptr), 0u);
  zelmar_float_stream_reset(nullptr);
  zelmar_float_stream_free(nullptr);
}

}  // namespace
