#include "dsp/loudness/band_limit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "dsp/loudness/symmetric_filter.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

// A sinc cut in the middle of the transition from 0.45 to 0.49 of the rate, under a Kaiser window
// (beta 6.2) over 101 taps: within 0.006 dB up to 0.45 of the rate, 62 dB or more off from 0.49 on.
constexpr double kCutoff = 0.47;  // cycles per frame
constexpr double kBeta = 6.2;

struct Taps {
  float centre;
  std::vector<float> sides;  // sides[j - 1] weighs the frames j before and after
};

const Taps& band_limit_taps() {
  static const Taps taps = [] {
    std::array<double, kBandLimitReach + 1> h{};
    double sum = 0.0;
    for (int j = 0; j <= kBandLimitReach; ++j) {
      const double x = 2.0 * kCutoff * j;
      const double sinc = j == 0 ? 1.0 : std::sin(std::numbers::pi * x) / (std::numbers::pi * x);
      h[static_cast<size_t>(j)] =
          2.0 * kCutoff * sinc * kaiser_window(j / (kBandLimitReach + 0.5), kBeta);
      sum += j == 0 ? h[0] : 2.0 * h[static_cast<size_t>(j)];
    }
    // Scaled so that a constant passes unchanged.
    Taps t{static_cast<float>(h[0] / sum), {}};
    for (int j = 1; j <= kBandLimitReach; ++j) {
      t.sides.push_back(static_cast<float>(h[static_cast<size_t>(j)] / sum));
    }
    return t;
  }();
  return taps;
}

}  // namespace

BandLimit::BandLimit(int channels) : channels_(channels) {
  start_with_silence(history_, channels_, kBandLimitReach);
}

void BandLimit::add(const float* frames, size_t count, std::vector<float>& out) {
  append_by_channel(frames, count, channels_, history_);
  constexpr size_t kReach = 2 * kBandLimitReach;
  const size_t held = history_.held;
  if (held <= kReach) return;
  const size_t ready = held - kReach;  // frames whose whole reach is held
  const Taps& taps = band_limit_taps();
  const size_t first = out.size();
  out.resize(first + ready * static_cast<size_t>(channels_));
  std::array<const float*, 2 * kBandLimitReach> pairs;
  for (int c = 0; c < channels_; ++c) {
    const float* x = history_.samples[c].data() + kBandLimitReach;  // the first frame to filter
    for (size_t j = 1; j <= kBandLimitReach; ++j) {
      pairs[2 * (j - 1)] = x - j;
      pairs[2 * (j - 1) + 1] = x + j;
    }
    std::vector<float>& filtered = filtered_[c];
    filtered.resize(ready);
    for (size_t k = 0; k < ready; ++k) filtered[k] = taps.centre * x[k];
    active_kernels().add_tap_pairs(taps.sides.data(), taps.sides.size(), pairs.data(), 0,
                                   static_cast<ptrdiff_t>(ready), filtered.data());
  }
  float* const to = out.data() + first;
  if (channels_ == 2) {
    for (size_t k = 0; k < ready; ++k) {
      to[2 * k] = filtered_[0][k];
      to[2 * k + 1] = filtered_[1][k];
    }
  } else {
    std::copy(filtered_[0].begin(), filtered_[0].begin() + static_cast<ptrdiff_t>(ready), to);
  }
  drop_front(history_, channels_, ready);
}

void BandLimit::finish(std::vector<float>& out) {
  const float silence[2 * kBandLimitReach] = {};
  add(silence, kBandLimitReach, out);
}

}  // namespace zelmar
