#include "lv2/peak_limiter.h"

#include <cmath>
#include <cstring>

namespace zelmar_lv2 {
namespace {

constexpr double kLookaheadSeconds = 0.002;
constexpr double kReleaseSeconds = 0.08;
constexpr double kPi = 3.14159265358979323846;
constexpr double kWindowBeta = 7.0;
// A held gain this close to 1 is 1: the way back up ends, and the sound passes untouched.
constexpr double kFullGainMargin = 1e-9;

size_t ramp_frames(double rate) {
  const double frames = std::ceil(kLookaheadSeconds * rate);
  return frames < 1.0 ? 1 : static_cast<size_t>(frames);
}

// The modified Bessel function of the first kind, order 0 (its series).
double bessel_i0(double x) {
  double term = 1.0, sum = 1.0;
  for (int k = 1; k < 30; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

// The windowed sinc at `t` frames from the point wanted (Kaiser window, reach kPeakTaps / 2).
double interpolator(double t) {
  const double reach = kPeakTaps / 2;
  const double sinc = t == 0.0 ? 1.0 : std::sin(kPi * t) / (kPi * t);
  const double x = t / reach;
  const double window =
      x * x < 1.0 ? bessel_i0(kWindowBeta * std::sqrt(1.0 - x * x)) / bessel_i0(kWindowBeta) : 0.0;
  return sinc * window;
}

struct Layout {
  size_t averaged, minimum_index, minimum_gain, history, delayed, total;
};

Layout layout(int channels, double rate) {
  const size_t ramp = ramp_frames(rate);
  const size_t latency = ramp + kPeakTapsAfter - 1;
  Layout l{};
  l.averaged = 0;
  l.minimum_index = l.averaged + ramp * sizeof(double);
  l.minimum_gain = l.minimum_index + (ramp + 1) * sizeof(size_t);
  l.history = l.minimum_gain + (ramp + 1) * sizeof(float);
  l.delayed = l.history + static_cast<size_t>(channels) * 2 * kPeakTaps * sizeof(float);
  l.total = l.delayed + static_cast<size_t>(channels) * latency * sizeof(float);
  return l;
}

// Judges the frame kPeakTapsAfter before the newest one in the history: the gain it needs so
// that neither it nor the points on either side of it pass the ceiling (1 without a ceiling).
float required_gain(PeakLimiter& l, float ceiling) {
  if (ceiling <= 0.0f) {
    l.previous_between_peak = 0.0f;
    return 1.0f;
  }
  // The newest kPeakTaps frames, oldest first, start here in the doubled ring.
  const size_t oldest = (l.count + 1) % kPeakTaps;
  float between = 0.0f;
  float at_frame = 0.0f;
  for (int c = 0; c < l.channels; ++c) {
    const float* frames = l.history[c] + oldest;
    at_frame = std::fmax(at_frame, std::fabs(frames[kPeakTaps - 1 - kPeakTapsAfter]));
    float points[kPeakPhases] = {};
    for (int k = 0; k < kPeakTaps; ++k) {
      for (int p = 0; p < kPeakPhases; ++p) points[p] += l.taps[k][p] * frames[k];
    }
    for (int p = 0; p < kPeakPhases - 1; ++p) between = std::fmax(between, std::fabs(points[p]));
  }
  const float peak = std::fmax(at_frame, std::fmax(between, l.previous_between_peak));
  l.previous_between_peak = between;
  return peak > ceiling ? ceiling / peak : 1.0f;
}

// The lowest required gain of the last `ramp` frames, with frame `index`'s gain added.
float running_minimum(PeakLimiter& l, size_t index, float gain) {
  const size_t slots = l.ramp + 1;
  while (l.minimum_size > 0) {
    const size_t back = (l.minimum_front + l.minimum_size - 1) % slots;
    if (l.minimum_gain[back] < gain) break;
    --l.minimum_size;
  }
  const size_t slot = (l.minimum_front + l.minimum_size) % slots;
  l.minimum_index[slot] = index;
  l.minimum_gain[slot] = gain;
  ++l.minimum_size;
  while (l.minimum_index[l.minimum_front] + l.ramp <= index) {
    l.minimum_front = (l.minimum_front + 1) % slots;
    --l.minimum_size;
  }
  return l.minimum_gain[l.minimum_front];
}

}  // namespace

size_t peak_limiter_bytes(int channels, double rate) { return layout(channels, rate).total; }

void peak_limiter_init(PeakLimiter& l, int channels, double rate, void* arena) {
  const Layout at = layout(channels, rate);
  char* base = static_cast<char*>(arena);
  l.channels = channels;
  l.ramp = ramp_frames(rate);
  l.latency = l.ramp + kPeakTapsAfter - 1;
  l.recovery = std::exp(-1.0 / (kReleaseSeconds * rate));
  for (int p = 0; p < kPeakPhases; ++p) {
    // The point (p + 1) / 8 of the way from the frame judged to the next one; none for p = 7.
    const double offset = static_cast<double>(p + 1) / kPeakPhases;
    double sum = 0.0;
    for (int k = 0; k < kPeakTaps; ++k) sum += interpolator(k - (kPeakTaps / 2 - 1) - offset);
    for (int k = 0; k < kPeakTaps; ++k) {
      const double tap = interpolator(k - (kPeakTaps / 2 - 1) - offset) / sum;
      l.taps[k][p] = p == kPeakPhases - 1 ? 0.0f : static_cast<float>(tap);
    }
  }
  l.averaged = reinterpret_cast<double*>(base + at.averaged);
  l.minimum_index = reinterpret_cast<size_t*>(base + at.minimum_index);
  l.minimum_gain = reinterpret_cast<float*>(base + at.minimum_gain);
  for (int c = 0; c < channels; ++c) {
    l.history[c] = reinterpret_cast<float*>(base + at.history) + c * 2 * kPeakTaps;
    l.delayed[c] = reinterpret_cast<float*>(base + at.delayed) + c * l.latency;
  }
  peak_limiter_reset(l);
}

void peak_limiter_reset(PeakLimiter& l) {
  for (int c = 0; c < l.channels; ++c) {
    std::memset(l.history[c], 0, 2 * kPeakTaps * sizeof(float));
    std::memset(l.delayed[c], 0, l.latency * sizeof(float));
  }
  for (size_t i = 0; i < l.ramp; ++i) l.averaged[i] = 1.0;
  l.averaged_sum = static_cast<double>(l.ramp);
  l.count = 0;
  l.previous_between_peak = 0.0f;
  l.minimum_front = 0;
  l.minimum_size = 0;
  l.held = 1.0;
  l.lowest_gain = 1.0f;
}

void peak_limiter_process(PeakLimiter& l, float* const* audio, size_t frames, float ceiling) {
  for (size_t i = 0; i < frames; ++i, ++l.count) {
    const size_t slot_in_history = l.count % kPeakTaps;
    for (int c = 0; c < l.channels; ++c) {
      l.history[c][slot_in_history] = audio[c][i];
      l.history[c][slot_in_history + kPeakTaps] = audio[c][i];
    }
    const float lowest = running_minimum(l, l.count, required_gain(l, ceiling));
    // Down at once, back up slowly.
    l.held = lowest < l.held ? lowest : lowest - (lowest - l.held) * l.recovery;
    if (lowest == 1.0f && l.held > 1.0 - kFullGainMargin) l.held = 1.0;
    const size_t slot = l.count % l.ramp;
    l.averaged_sum += l.held - l.averaged[slot];
    l.averaged[slot] = l.held;
    const double average = l.averaged_sum / static_cast<double>(l.ramp);
    const float gain = average > 1.0 - kFullGainMargin ? 1.0f : static_cast<float>(average);
    l.lowest_gain = std::fmin(l.lowest_gain, gain);
    const size_t delay_slot = l.count % l.latency;
    for (int c = 0; c < l.channels; ++c) {
      const float out = l.delayed[c][delay_slot];
      l.delayed[c][delay_slot] = audio[c][i];
      audio[c][i] = gain < 1.0f ? out * gain : out;
    }
  }
}

float peak_limiter_take_lowest_gain(PeakLimiter& l) {
  const float lowest = l.lowest_gain;
  l.lowest_gain = 1.0f;
  return lowest;
}

}  // namespace zelmar_lv2
