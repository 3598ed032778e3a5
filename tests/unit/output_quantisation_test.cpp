// The encoder's one quantisation of processed sound: float sound at 16 bits or fewer gets TPDF
// dither, deeper integers are rounded, float outputs and 16-bit sound at 16 bits stay as they are,
// and the same sound always gives the same bytes.

#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "codec/audio_convert.h"
#include "io/posix_file.h"

namespace {

using namespace zelmar;

constexpr int kFrames = 60000;

// Canonical stereo float sound: a sine with random sub-step wobble, a stretch of samples on the
// 16-bit grid and a stretch of digital silence.
std::vector<float> test_sound() {
  std::vector<float> samples(2 * kFrames);
  std::mt19937 random(4);
  std::uniform_real_distribution<float> wobble(-3e-4f, 3e-4f);
  for (int i = 0; i < 2 * kFrames; ++i) {
    const int frame = i / 2;
    if (frame < 10000) {
      samples[i] = static_cast<float>(std::round(20000.0 * std::sin(frame * 0.01)) / 32768.0);
    } else if (frame < 20000) {
      samples[i] = 0.0f;
    } else {
      samples[i] = static_cast<float>(0.5 * std::sin(frame * 0.003 + i % 2)) + wobble(random);
    }
  }
  return samples;
}

struct Encoded {
  std::string bytes;
  std::vector<double> samples;  // read back, 1.0 full scale
  int format = 0;
};

// Encodes `sound` (canonical frames of `type`) into a WAV of `depth` at 44,100 Hz.
Encoded encode(const std::string& sound, SampleType type, const std::string& depth) {
  Encoded result;
  FileHandle source(memfd_create("source", MFD_CLOEXEC));
  FileHandle output(memfd_create("output", MFD_CLOEXEC));
  if (!write_fully(source.fd(), sound.data(), sound.size())) return result;
  EncodeRequest request;
  request.source_fd = source.fd();
  request.source_offset = 0;
  request.source_type = type;
  request.source_frames = static_cast<int64_t>(sound.size()) / (2 * sample_bytes(type));
  request.target.frames = request.source_frames;
  request.target.depth = depth;
  EncodeResult encoded;
  std::FILE* quiet = std::fopen("/dev/null", "w");
  const int status = encode_from_canonical(request, output.fd(), "test", encoded, quiet);
  std::fclose(quiet);
  if (status != EXIT_OK) return result;
  const int64_t length = seek_file(output.fd(), 0, SEEK_END);
  result.bytes.resize(static_cast<size_t>(length));
  read_fully_at(output.fd(), result.bytes.data(), result.bytes.size(), 0);
  seek_file(output.fd(), 0, SEEK_SET);
  SF_INFO info{};
  SNDFILE* file = sf_open_fd(output.fd(), SFM_READ, &info, SF_FALSE);
  if (file == nullptr) return result;
  result.format = info.format;
  result.samples.resize(static_cast<size_t>(info.frames * info.channels));
  sf_readf_double(file, result.samples.data(), info.frames);
  sf_close(file);
  return result;
}

std::string bytes_of(const std::vector<float>& samples) {
  return std::string(reinterpret_cast<const char*>(samples.data()), samples.size() * sizeof(float));
}

TEST(OutputQuantisation, FloatSoundAt16BitsIsDitheredOnceAndRepeatably) {
  const std::vector<float> sound = test_sound();
  const Encoded first = encode(bytes_of(sound), SampleType::float32, "16");
  ASSERT_EQ(first.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
  ASSERT_EQ(first.samples.size(), sound.size());
  EXPECT_TRUE(encode(bytes_of(sound), SampleType::float32, "16").bytes == first.bytes);
  double sum = 0.0, square = 0.0, with_signal = 0.0, worst = 0.0;
  int count = 0;
  for (size_t i = 0; i < sound.size(); ++i) {
    const double error = (first.samples[i] - sound[i]) * 32768.0;
    if (i < 2 * 20000) {
      ASSERT_EQ(error, 0.0) << "a sample on the grid stays, at " << i;
      continue;
    }
    sum += error;
    square += error * error;
    with_signal += error * sound[i];
    worst = std::max(worst, std::fabs(error));
    ++count;
  }
  // TPDF dither of one step either way, then the rounding: mean 0, power 1/6 + 1/12 of a step,
  // independent of the sound, never beyond 1.5 steps.
  EXPECT_LE(worst, 1.5);
  EXPECT_NEAR(sum / count, 0.0, 0.02);
  EXPECT_NEAR(square / count, 0.25, 0.02);
  EXPECT_NEAR(with_signal / count, 0.0, 0.01);
}

TEST(OutputQuantisation, EachDepthQuantisesAsItShould) {
  const std::vector<float> sound = test_sound();
  struct Case {
    const char* depth;
    int subtype;
    double step;           // of the output's grid
    double largest_error;  // in steps
  };
  const Case cases[] = {
      {"8", SF_FORMAT_PCM_U8, 1.0 / 128.0, 1.5},  // dithered too
      {"24", SF_FORMAT_PCM_24, 1.0 / 8388608.0, 0.5},
      {"32", SF_FORMAT_PCM_32, 1.0 / 2147483648.0, 0.5},
      {"float", SF_FORMAT_FLOAT, 0.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.depth);
    const Encoded encoded = encode(bytes_of(sound), SampleType::float32, c.depth);
    ASSERT_EQ(encoded.format, SF_FORMAT_WAV | c.subtype);
    ASSERT_EQ(encoded.samples.size(), sound.size());
    double worst = 0.0;
    for (size_t i = 0; i < sound.size(); ++i) {
      const double error = encoded.samples[i] - sound[i];
      worst = std::max(worst, c.step > 0.0 ? std::fabs(error) / c.step : std::fabs(error));
    }
    EXPECT_LE(worst, c.largest_error);
  }
}

TEST(OutputQuantisation, SixteenBitSoundAt16BitsKeepsItsSamples) {
  std::vector<int16_t> samples(2 * kFrames);
  std::mt19937 random(6);
  std::uniform_int_distribution<int> any(-32768, 32767);
  for (int16_t& sample : samples) sample = static_cast<int16_t>(any(random));
  const std::string sound(reinterpret_cast<const char*>(samples.data()),
                          samples.size() * sizeof(int16_t));
  const Encoded encoded = encode(sound, SampleType::int16, "16");
  ASSERT_EQ(encoded.samples.size(), samples.size());
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(encoded.samples[i] * 32768.0, samples[i]) << i;
  }
}

}  // namespace
