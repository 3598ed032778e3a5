// What the symmetric filters of the true-peak meter and of the limiter's band limit share: the
// Kaiser window of their windowed sincs, their sound kept channel by channel, and their inner
// loop, a weighted sum of pairs of samples that lie symmetrically around each output, over a
// stretch of consecutive outputs.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

namespace zelmar {

// The Kaiser window with shape `beta` at `ratio` (-1..1) of its half width: I0(beta sqrt(1 -
// ratio^2)) / I0(beta), I0 the zeroth-order modified Bessel function of the first kind (by its
// series).
inline double kaiser_window(double ratio, double beta) {
  const auto bessel_i0 = [](double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 50; ++k) {
      term *= (x / (2.0 * k)) * (x / (2.0 * k));
      sum += term;
    }
    return sum;
  };
  return bessel_i0(beta * std::sqrt(1.0 - ratio * ratio)) / bessel_i0(beta);
}

// The sound a filter still needs, kept channel by channel so that each channel's samples lie side
// by side: the first `held` samples of each array. The arrays only grow, to the most ever held, so
// that adding a piece copies it and clears nothing.
struct ChannelHistory {
  std::vector<float> samples[2];
  size_t held = 0;
};

// Starts `history` with `count` samples of silence in each of `channels` channels.
inline void start_with_silence(ChannelHistory& history, int channels, size_t count) {
  for (int c = 0; c < channels; ++c) history.samples[c].assign(count, 0.0f);
  history.held = count;
}

// Appends `count` interleaved frames of `channels` (1 or 2) channels to `history`.
inline void append_by_channel(const float* frames, size_t count, int channels,
                              ChannelHistory& history) {
  const size_t start = history.held;
  for (int c = 0; c < channels; ++c) {
    if (history.samples[c].size() < start + count) history.samples[c].resize(start + count);
  }
  float* const first = history.samples[0].data() + start;
  if (channels == 2) {
    float* const second = history.samples[1].data() + start;
    for (size_t i = 0; i < count; ++i) {
      first[i] = frames[2 * i];
      second[i] = frames[2 * i + 1];
    }
  } else {
    std::copy(frames, frames + count, first);
  }
  history.held = start + count;
}

// Forgets the first `count` samples of each channel: the rest move to the front.
inline void drop_front(ChannelHistory& history, int channels, size_t count) {
  for (int c = 0; c < channels; ++c) {
    float* const h = history.samples[c].data();
    std::copy(h + count, h + history.held, h);
  }
  history.held -= count;
}

// out[k] += taps[j] x (pairs[2j][k] + pairs[2j + 1][k]) for every tap j < tap_count in order, for k
// from `first` to `end` - 1 (pairs[2j] and pairs[2j + 1] point at the samples tap j takes for
// output 0): the readable definition, tap by tap over the whole stretch. The filters run the
// kernel table's entry (simd/kernels.h), which gives the same bits on every level.
void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out);

}  // namespace zelmar
