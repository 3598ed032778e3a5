// The float path as a user meets it: quiet 24-bit and float tones keep their resolution through
// the defaults and the preset, and a float WAV comes back off the 16-bit grid. (Its bytes on every
// code level, thread count and repeated run are checked with the exact path's, in code_levels_test.)

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <string>
#include <vector>

#include "sound_files.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

// A sound file's samples as doubles (1.0 full scale), interleaved; empty when it cannot be read.
std::vector<double> read_doubles(const fs::path& path, SF_INFO& info) {
  info = SF_INFO{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  std::vector<double> samples(static_cast<size_t>(info.frames * info.channels));
  sf_readf_double(file, samples.data(), info.frames);
  sf_close(file);
  return samples;
}

// A 1 kHz tone of peak `amplitude` in both channels, on the 24-bit grid for a 24-bit file.
std::vector<double> tone_samples(int rate, double seconds, double amplitude, bool float_samples) {
  std::vector<double> samples;
  const auto frames = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < frames; ++i) {
    double x = amplitude * std::sin(2.0 * kPi * 1000.0 * static_cast<double>(i) / rate);
    x = float_samples ? static_cast<float>(x) : std::round(x * 8388608.0) / 8388608.0;
    samples.push_back(x);
    samples.push_back(x);
  }
  return samples;
}

double level_db(double rms) { return 20.0 * std::log10(rms); }

struct QuietTone {
  bool float_samples;  // a float WAV, written as float; else a 24-bit WAV, written as 24-bit
  int rate;
  double level_dbfs;   // the tone's peak
  bool preset;         // ZedeRU, else the defaults
};

std::string quiet_tone_name(const testing::TestParamInfo<QuietTone>& info) {
  const QuietTone& c = info.param;
  return std::string(c.float_samples ? "Float" : "Pcm24") + "_" + std::to_string(c.rate) + "Hz_" +
         std::to_string(static_cast<int>(-c.level_dbfs)) + "dB_" +
         (c.preset ? "Preset" : "Defaults");
}

std::vector<QuietTone> quiet_tones() {
  std::vector<QuietTone> cases;
  for (const bool float_samples : {false, true}) {
    for (const int rate : {44100, 48000}) {
      for (const double level : {-50.0, -70.0, -90.0, -100.0}) {
        for (const bool preset : {false, true}) cases.push_back({float_samples, rate, level, preset});
      }
    }
  }
  return cases;
}

class QuietTones : public testing::TestWithParam<QuietTone> {};

// The tone and the same tone three times as loud (exactly three times, also on the 24-bit grid)
// go through the program. Below its thresholds the processing treats both alike, so the louder
// run, scaled down, is the processing's own response to the tone: what an ideal chain would write
// before its output's quantisation. What the quiet run differs from it by is the chain's noise
// and distortion: at most -120 dBFS (16-bit rounding anywhere would leave it near -80 dBFS). With
// the defaults, the tone's signal to that noise lies within 6 dB of the ideal chain's, whose only
// noise is the rounding of its 24-bit output, or, for a float output, that of single-precision
// arithmetic; with the preset, whose equalizer raises the tone's faintest bins by up to 80 dB to
// its target (and so the float transforms' rounding in them), 95 dB at the least.
TEST_P(QuietTones, KeepTheirResolution) {
  const QuietTone& c = GetParam();
  ScratchFolder folder;
  const double amplitude = std::pow(10.0, c.level_dbfs / 20.0);
  const std::vector<double> quiet = tone_samples(c.rate, 2.5, amplitude, c.float_samples);
  std::vector<double> louder = quiet;
  for (double& sample : louder) sample *= 3.0;
  ASSERT_TRUE(write_stereo(folder / "quiet.wav", quiet, c.rate, c.float_samples));
  ASSERT_TRUE(write_stereo(folder / "louder.wav", louder, c.rate, c.float_samples));
  const std::vector<std::string> settings = c.preset ? std::vector<std::string>{"ZedeRU"}
                                                     : std::vector<std::string>{};
  for (const char* name : {"quiet", "louder"}) {
    const RunWithErrors run = run_zelmar_with_errors(
        folder, joined({std::string(name) + ".wav", std::string(name) + "-out.wav"}, settings));
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
  }
  SF_INFO info;
  const std::vector<double> out = read_doubles(folder / "quiet-out.wav", info);
  ASSERT_EQ(info.format, SF_FORMAT_WAV | (c.float_samples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24));
  const std::vector<double> reference = read_doubles(folder / "louder-out.wav", info);
  ASSERT_EQ(out.size(), quiet.size());
  ASSERT_EQ(reference.size(), quiet.size());

  // From 1 s on, after the compressors' gains have risen from their start.
  const size_t from = 2 * static_cast<size_t>(c.rate);
  double cross = 0.0, power = 0.0;
  for (size_t i = from; i < out.size(); ++i) {
    cross += out[i] * reference[i];
    power += reference[i] * reference[i];
  }
  const double scale = cross / power;
  double tone = 0.0, noise = 0.0;
  for (size_t i = from; i < out.size(); ++i) {
    tone += (scale * reference[i]) * (scale * reference[i]);
    noise += (out[i] - scale * reference[i]) * (out[i] - scale * reference[i]);
  }
  const double count = static_cast<double>(out.size() - from);
  const double tone_rms = std::sqrt(tone / count);
  const double noise_rms = std::sqrt(noise / count);
  const double gain_db = level_db(tone_rms * std::sqrt(2.0) / amplitude);
  const double snr_db = level_db(tone_rms / noise_rms);
  const double ideal_rms = c.float_samples ? tone_rms * std::ldexp(1.0, -24) / std::sqrt(3.0)
                                           : std::ldexp(1.0, -23) / std::sqrt(12.0);
  const double ideal_snr_db = level_db(tone_rms / ideal_rms);
  SCOPED_TRACE("gain " + std::to_string(gain_db) + " dB, noise " +
               std::to_string(level_db(noise_rms)) + " dBFS, SNR " + std::to_string(snr_db) +
               " dB, ideal " + std::to_string(ideal_snr_db) + " dB");
  EXPECT_GT(gain_db, 10.0) << "the processing lifts quiet sound";
  EXPECT_LE(level_db(noise_rms), -120.0);
  if (c.preset) {
    EXPECT_GE(snr_db, 95.0);
  } else if (c.float_samples) {
    EXPECT_GE(snr_db, 120.0) << "single-precision arithmetic";
  } else {
    EXPECT_GE(snr_db, ideal_snr_db - 6.0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, QuietTones, testing::ValuesIn(quiet_tones()), quiet_tone_name);

// A float WAV comes back as a float WAV whose samples are not on the 16-bit grid.
TEST(FloatPath, FloatWavComesBackOffThe16BitGrid) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.wav", tone(48000, 2, 1.5, 440),
                          SF_FORMAT_WAV | SF_FORMAT_FLOAT));
  const RunWithErrors run = run_zelmar_with_errors(folder, {"in.wav", "out.wav", "ZedeRU"});
  ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
  EXPECT_NE(run.standard_error.find("to float stereo 44100 Hz"), std::string::npos)
      << run.standard_error;
  SF_INFO info;
  const std::vector<double> out = read_doubles(folder / "out.wav", info);
  ASSERT_EQ(info.format, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
  size_t off_grid = 0;
  for (const double sample : out) off_grid += sample * 32768.0 != std::round(sample * 32768.0);
  EXPECT_GT(off_grid, out.size() * 9 / 10);
}

}  // namespace
