#pragma once
// A sound file's loudness and peaks as libebur128 measures them (its own true-peak meter), for the
// tests that check what the loudness stage and the report wrote.

#include <ebur128.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <vector>

namespace whole_program {

struct Measured {
  double lufs = NAN;
  double range_lu = NAN;
  double true_peak_dbtp = NAN;
  double sample_peak_dbfs = NAN;
};

// libebur128's figures of a sound file, read as floats.
inline Measured measure(const std::filesystem::path& path) {
  SF_INFO info{};
  SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
  if (file == nullptr) return {};
  ebur128_state* state =
      ebur128_init(static_cast<unsigned>(info.channels), static_cast<unsigned long>(info.samplerate),
                   EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK |
                       EBUR128_MODE_SAMPLE_PEAK);
  std::vector<float> frames(4096 * static_cast<size_t>(info.channels));
  for (sf_count_t got; (got = sf_readf_float(file, frames.data(), 4096)) > 0;) {
    ebur128_add_frames_float(state, frames.data(), static_cast<size_t>(got));
  }
  sf_close(file);
  Measured m;
  ebur128_loudness_global(state, &m.lufs);
  ebur128_loudness_range(state, &m.range_lu);
  double true_peak = 0.0, sample_peak = 0.0;
  for (unsigned c = 0; c < static_cast<unsigned>(info.channels); ++c) {
    double value = 0.0;
    ebur128_true_peak(state, c, &value);
    true_peak = std::max(true_peak, value);
    ebur128_sample_peak(state, c, &value);
    sample_peak = std::max(sample_peak, value);
  }
  m.true_peak_dbtp = 20.0 * std::log10(true_peak);
  m.sample_peak_dbfs = 20.0 * std::log10(sample_peak);
  ebur128_destroy(&state);
  return m;
}

}  // namespace whole_program
