// The loudness stage's ceiling on hard material, checked by an ideal converter: drums pushed 10 dB
// and more past the ceiling, bright square waves and an already clipped master, from 16-bit
// 44.1 kHz and 24-bit 48 kHz files, brought to -9 LUFS under -1 dBTP. The written file's true
// peak by a band-limited reconstruction of the whole file (its spectrum zero-padded 8 times) stays
// within the ceiling + 0.1 dB, and its loudness within 0.1 LU of the target; the limiting keeps the
// processed sound's length and timing.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <regex>
#include <string>
#include <vector>

#include "band_limited_peak.h"
#include "measured_loudness.h"
#include "sound_files.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

// The same noise on every run: -1..1.
struct Noise {
  uint32_t state = 12345;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 8388608.0 - 1.0;
  }
};

// A stereo sound of `seconds` from a function of (time, frame index) giving left and right.
template <typename Wave>
Sound stereo(int rate, double seconds, Wave wave) {
  Sound sound{rate, 2, {}};
  const auto frames = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < frames; ++i) {
    const auto [left, right] = wave(static_cast<double>(i) / rate, i);
    sound.samples.push_back(static_cast<float>(left));
    sound.samples.push_back(static_cast<float>(right));
  }
  return sound;
}

// A kick every half second, a snare between, and bright hats (noise's steps, rising over four
// frames) every eighth of a second.
Sound drums(int rate) {
  Noise noise;
  double previous = 0.0;
  return stereo(rate, 3.0, [&](double t, size_t) {
    const double beat = std::fmod(t, 0.5);
    const double kick = std::sin(2 * kPi * (50 * beat + 2.5 * (1 - std::exp(-beat * 40)))) *
                        std::exp(-beat * 12);
    const double off_beat = std::fmod(t + 0.25, 0.5);
    const double white = noise.next();
    const double snare = (0.7 * white + std::sin(2 * kPi * 190 * off_beat)) * std::exp(-off_beat * 22);
    const double since_hat = std::fmod(t, 0.125);
    const double hat = (white - previous) * std::exp(-since_hat * 70) *
                       std::min(1.0, since_hat * rate / 4.0);
    previous = white;
    return std::pair{0.45 * kick + 0.3 * snare + 0.25 * hat, 0.4 * kick + 0.35 * snare - 0.25 * hat};
  });
}

// Square waves with every sample at their full height, their harmonics folded back from above
// half the rate.
Sound squares(int rate) {
  const auto square = [](double t, double hz) { return std::sin(2 * kPi * hz * t + 0.1) >= 0 ? 1.0 : -1.0; };
  return stereo(rate, 3.0, [&](double t, size_t) {
    return std::pair{0.32 * (square(t, 997) + square(t, 2503) + square(t, 5011)),
                     0.48 * (square(t, 1499) + square(t, 7001))};
  });
}

// A mix of partials and noise, swelling, driven 10 dB into clipping.
Sound clipped_master(int rate) {
  Noise noise;
  return stereo(rate, 3.0, [&](double t, size_t) {
    double left = 0.0, right = 0.0;
    const double partials[][2] = {{110, 0.5}, {220, 0.3}, {330, 0.2}, {1760, 0.1}, {5000, 0.05},
                                  {12000, 0.03}};
    for (const auto& [hz, amplitude] : partials) {
      left += amplitude * std::sin(2 * kPi * hz * t + hz);
      right += amplitude * std::sin(2 * kPi * hz * 1.001 * t + 2 * hz);
    }
    const double swell = 3.0 * (1.0 + 0.5 * std::sin(2 * kPi * 2 * t));
    return std::pair{std::clamp(swell * (left + 0.05 * noise.next()), -1.0, 1.0),
                     std::clamp(swell * (right + 0.05 * noise.next()), -1.0, 1.0)};
  });
}

std::vector<float> read_floats(const fs::path& path, SF_INFO& info) {
  std::vector<float> samples;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return samples;
  samples.resize(static_cast<size_t>(info.frames * info.channels));
  samples.resize(static_cast<size_t>(sf_readf_float(file, samples.data(), info.frames) *
                                     info.channels));
  sf_close(file);
  return samples;
}

TEST(TruePeakCeiling, HardMaterialStaysUnderTheCeilingByAnIdealReconstruction) {
  const struct {
    const char* name;
    Sound (*make)(int rate);
    double least_limiting_db;  // how far past the ceiling the loudness pushes it, at least
  } materials[] = {{"drums", drums, 10.0}, {"squares", squares, 1.0},
                   {"clipped master", clipped_master, 3.0}};
  const struct {
    int rate;
    int format;
  } inputs[] = {{44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16}, {48000, SF_FORMAT_WAV | SF_FORMAT_PCM_24}};
  constexpr double kTarget = -9.0;
  constexpr double kCeiling = -1.0;
  ScratchFolder folder;
  for (const auto& material : materials) {
    for (const auto& input : inputs) {
      SCOPED_TRACE(std::string(material.name) + " at " + std::to_string(input.rate) + " Hz");
      ASSERT_TRUE(write_sound(folder / "in.wav", material.make(input.rate), input.format));
      const RunWithErrors plain = run_zelmar_with_errors(folder, {"in.wav", "processed.flac"});
      ASSERT_EQ(plain.program.exit_status, 0) << plain.standard_error;
      const RunWithErrors run = run_zelmar_with_errors(
          folder, {"in.wav", "out.flac", "--loudness", "-9", "--true-peak", "-1"});
      ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
      std::smatch limiting;
      ASSERT_TRUE(std::regex_search(run.standard_error, limiting, std::regex("limited \\(max ([0-9.]+) dB")))
          << run.standard_error;
      EXPECT_GE(std::stod(limiting[1]), material.least_limiting_db) << run.standard_error;

      SF_INFO info{};
      const std::vector<float> written = read_floats(folder / "out.flac", info);
      ASSERT_EQ(info.samplerate, input.rate);
      const double peak_dbtp = 20.0 * std::log10(band_limited_peak(written, info.channels, 8));
      EXPECT_LE(peak_dbtp, kCeiling + 0.1) << run.standard_error;
      const Measured out = measure(folder / "out.flac");
      EXPECT_NEAR(out.lufs, kTarget, 0.1) << run.standard_error;
      EXPECT_LE(out.true_peak_dbtp, kCeiling) << run.standard_error;

      SF_INFO processed_info{};
      const std::vector<float> processed = read_floats(folder / "processed.flac", processed_info);
      EXPECT_EQ(info.frames, 3 * input.rate);
      EXPECT_EQ(processed_info.frames, info.frames);
      EXPECT_EQ(correlation_peak(processed, written, 200), 0);
    }
  }
}

}  // namespace
