#pragma once
// Sound files made and read back through libsndfile for the tests: a tone, writing and reading
// any format, and the canonical 16-bit stereo 44,100 Hz WAV the exact processing reads.

#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace whole_program {

namespace fs = std::filesystem;

constexpr double kPi = 3.14159265358979323846;

struct Sound {
  int rate = 44100;
  int channels = 2;
  std::vector<float> samples;  // interleaved, -1..1
  int64_t frames() const { return static_cast<int64_t>(samples.size()) / channels; }
};

// A tone with a slow loudness swell, so that the compressors have work.
inline Sound tone(int rate, int channels, double seconds, double hz) {
  Sound sound{rate, channels, {}};
  const auto frames = static_cast<size_t>(seconds * rate);
  for (size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double swell = 0.25 + 0.2 * std::sin(2 * kPi * 0.5 * t);
    for (int c = 0; c < channels; ++c) {
      sound.samples.push_back(static_cast<float>(swell * std::sin(2 * kPi * hz * t + c)));
    }
  }
  return sound;
}

inline bool write_sound(const fs::path& path, const Sound& sound, int format) {
  SF_INFO info{};
  info.samplerate = sound.rate;
  info.channels = sound.channels;
  info.format = format;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const sf_count_t put = sf_writef_float(file, sound.samples.data(), sound.frames());
  return sf_close(file) == 0 && put == sound.frames();
}

// Writes stereo `samples` (1.0 full scale) as a 24-bit WAV, each one already on the 24-bit grid
// (so that nothing is rounded on the way), or as a float WAV.
inline bool write_stereo(const fs::path& path, const std::vector<double>& samples, int rate,
                  bool float_samples) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 2;
  info.format = SF_FORMAT_WAV | (float_samples ? SF_FORMAT_FLOAT : SF_FORMAT_PCM_24);
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (file == nullptr) return false;
  const auto frames = static_cast<sf_count_t>(samples.size() / 2);
  sf_count_t put = 0;
  if (float_samples) {
    const std::vector<float> floats(samples.begin(), samples.end());
    put = sf_writef_float(file, floats.data(), frames);
  } else {
    std::vector<int32_t> integers(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
      integers[i] = static_cast<int32_t>(std::lround(samples[i] * 8388608.0)) * 256;
    }
    put = sf_writef_int(file, integers.data(), frames);
  }
  return sf_close(file) == 0 && put == frames;
}

// The lag (in frames, of `b` against `a`, within +/-`most`) where the left channels' cross-
// correlation peaks (interleaved stereo).
inline int correlation_peak(const std::vector<float>& a, const std::vector<float>& b, int most) {
  const auto frames = static_cast<int>(std::min(a.size(), b.size()) / 2);
  int best_lag = 0;
  double best = -1.0;
  for (int lag = -most; lag <= most; ++lag) {
    double sum = 0.0;
    for (int i = std::max(0, -lag); i < frames && i + lag < frames; ++i) {
      sum += static_cast<double>(a[2 * i]) * b[2 * (i + lag)];
    }
    if (sum > best) {
      best = sum;
      best_lag = lag;
    }
  }
  return best_lag;
}

struct ReadBack {
  bool opened = false;
  SF_INFO info{};
  std::vector<short> samples;  // as 16-bit values, interleaved
};

inline ReadBack read_sound(const fs::path& path) {
  ReadBack back;
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &back.info);
  if (file == nullptr) return back;
  back.opened = true;
  back.samples.resize(static_cast<size_t>(back.info.frames * back.info.channels));
  back.samples.resize(static_cast<size_t>(sf_readf_short(file, back.samples.data(), back.info.frames) *
                                          back.info.channels));
  sf_close(file);
  return back;
}

// The canonical WAV of a sound: the plain 44-byte header and 16-bit stereo samples.
inline std::string canonical_wav(const std::vector<short>& stereo) {
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  auto u16 = [](uint32_t v) { return std::string{char(v), char(v >> 8)}; };
  const auto bytes = static_cast<uint32_t>(stereo.size() * 2);
  std::string out = "RIFF" + u32(bytes + 36) + "WAVEfmt " + u32(16) + u16(1) + u16(2) + u32(44100) +
                    u32(176400) + u16(4) + u16(16) + "data" + u32(bytes);
  out.append(reinterpret_cast<const char*>(stereo.data()), bytes);
  return out;
}

// The sound between a half block of silence before it and silence after it to the end of the next
// half block but one: what a converted run processes, so that every frame is processed.
inline std::string padded_intermediate(const std::vector<short>& stereo) {
  const size_t sound_bytes = stereo.size() * 2;
  const size_t half_blocks = (32768 + sound_bytes + 32767) / 32768 + 1;
  std::string bytes(half_blocks * 32768, '\0');
  std::memcpy(bytes.data() + 32768, stereo.data(), sound_bytes);
  return bytes;
}

}  // namespace whole_program
