#include "dsp/loudness/true_peak_limiter.h"

#include <algorithm>
#include <cmath>

namespace zelmar {
namespace {

// A gain this close to 1 (0.0009 dB under it) counts as 1, so that the release ends (after about
// 8.5 times the release time from full reduction).
constexpr float kRestingDeficit = 1e-4f;
// Frames turned down by more than 0.1 dB count as limited.
constexpr float kAudibleReduction = 0.98855309f;  // 10^(-0.1 / 20)

}  // namespace

TruePeakLimiter::TruePeakLimiter(int channels, double sample_rate, float gain, float ceiling,
                                 LimiterTimes times)
    : channels_(channels),
      gain_(gain),
      ceiling_(ceiling),
      window_(static_cast<size_t>(std::ceil(times.lookahead_seconds * sample_rate)) + 1),
      recovery_(static_cast<float>(std::exp(-1.0 / (times.release_seconds * sample_rate)))),
      band_limit_(channels),
      peaks_(channels),
      deficits_(window_, 0.0f) {
  peaks_.set_threshold(ceiling_);  // only peaks above the ceiling need exact values
}

void TruePeakLimiter::add(const float* frames, size_t count, std::vector<float>& out) {
  const size_t values = count * static_cast<size_t>(channels_);
  gained_.resize(values);
  for (size_t i = 0; i < values; ++i) gained_[i] = frames[i] * gain_;
  const size_t delayed = delayed_.size();
  band_limit_.add(gained_.data(), count, delayed_);
  take_band_limited(delayed, out);
}

void TruePeakLimiter::finish(std::vector<float>& out) {
  const size_t delayed = delayed_.size();
  band_limit_.finish(delayed_);
  take_band_limited(delayed, out);
  peaks_.finish(pending_peaks_);
  take_peaks(out);
  // After the end there is silence, which needs no reduction. Each required gain finishes one
  // frame at most, so this never asks past the last one.
  while (frames_out_ < frames_in_) {
    pending_peaks_.assign(static_cast<size_t>(frames_in_ - frames_out_), 1.0f);
    push_required_gains(pending_peaks_.data(), pending_peaks_.size(), out);
  }
  pending_peaks_.clear();
}

// The band limit's frames from value `from` of delayed_ on wait there for their gain; their peaks
// are looked for at once.
void TruePeakLimiter::take_band_limited(size_t from, std::vector<float>& out) {
  const size_t count = (delayed_.size() - from) / static_cast<size_t>(channels_);
  frames_in_ += static_cast<int64_t>(count);
  peaks_.add(delayed_.data() + from, count, pending_peaks_);
  take_peaks(out);
}

void TruePeakLimiter::take_peaks(std::vector<float>& out) {
  // Each peak becomes the gain it requires, in its place.
  for (float& peak : pending_peaks_) peak = peak > ceiling_ ? ceiling_ / peak : 1.0f;
  push_required_gains(pending_peaks_.data(), pending_peaks_.size(), out);
  pending_peaks_.clear();
  if (delayed_front_ >= 65536) {
    delayed_.erase(delayed_.begin(),
                   delayed_.begin() + static_cast<ptrdiff_t>(delayed_front_ * channels_));
    delayed_front_ = 0;
  }
}

// Takes, one after the other, the gains that the peaks of intervals `next_required_`, ... (each
// between a frame and the next one) need and, once the window ahead of a frame is complete,
// finishes that frame: the lowest required gain of the intervals from kAnswerReach before it to the
// window's end (so that the gain is down before the peak arrives), let back up no faster than the
// release, then ramped by averaging over the window. The wave around a peak is shaped by the gains
// of the frames around it: the gain is down to what a peak needs over 8 frames on both sides of
// it, where the interpolation weighs frames most (answering for its two neighbouring intervals
// only, a frame's gain left a peak on the ramp down up to 0.015 dB over the ceiling).
void TruePeakLimiter::push_required_gains(const float* required, size_t count,
                                          std::vector<float>& out) {
  const size_t channels = static_cast<size_t>(channels_);
  const size_t first = out.size();
  out.resize(first + count * channels);  // room for a frame per required gain
  float* const start = out.data() + first;
  float* written = start;
  const float* delayed = delayed_.data() + delayed_front_ * channels;
  const auto reach = static_cast<int64_t>(kAnswerReach);
  const auto window = static_cast<double>(window_);
  const float recovery = recovery_;
  float* const deficits = deficits_.data();
  // The state that changes frame by frame, in locals: the compiler could not keep the members in
  // registers across the stores to `out` and `deficits_`.
  int64_t k = next_required_;
  size_t lowest_front = lowest_front_;
  float held_deficit = held_deficit_;
  size_t deficit_slot = deficit_slot_;
  double deficit_sum = deficit_sum_;
  size_t deficits_nonzero = deficits_nonzero_;
  float deepest_gain = deepest_gain_;
  int64_t limited_frames = limited_frames_;
  for (size_t i = 0; i < count; ++i, ++k) {
    if (required[i] < 1.0f) {
      while (lowest_.size() > lowest_front && lowest_.back().gain >= required[i]) {
        lowest_.pop_back();
      }
      lowest_.push_back({k, required[i]});
    }
    // Frames before the first one count too (as silence): their gains ramp the first frames down.
    const int64_t frame = k - (static_cast<int64_t>(window_) + reach - 2);
    while (lowest_front < lowest_.size() && lowest_[lowest_front].index < frame - reach) {
      ++lowest_front;
    }
    if (lowest_front == lowest_.size()) {
      lowest_.clear();
      lowest_front = 0;
    }
    const float lowest = lowest_front < lowest_.size() ? lowest_[lowest_front].gain : 1.0f;
    // The distance below 1 shrinks by the release (kept as a distance: near 1 a float gain would
    // stop moving), and ends once it is too small to matter.
    float released = held_deficit * recovery;
    if (released < kRestingDeficit) released = 0.0f;
    held_deficit = std::max(1.0f - lowest, released);

    // The ramp: the mean of the last `window_` held deficits, off 1.
    const float leaving = deficits[deficit_slot];
    deficits[deficit_slot] = held_deficit;
    deficit_slot = deficit_slot + 1 == window_ ? 0 : deficit_slot + 1;
    if (held_deficit != 0.0f) ++deficits_nonzero;
    if (leaving != 0.0f) --deficits_nonzero;
    deficit_sum += static_cast<double>(held_deficit) - static_cast<double>(leaving);
    if (deficits_nonzero == 0) deficit_sum = 0.0;  // no drift left over from rounding
    const float gain =
        deficits_nonzero == 0 ? 1.0f : static_cast<float>(1.0 - deficit_sum / window);
    if (frame < 0) continue;
    if (channels == 2) {
      written[0] = delayed[0] * gain;
      written[1] = delayed[1] * gain;
    } else {
      written[0] = delayed[0] * gain;
    }
    written += channels;
    delayed += channels;
    deepest_gain = std::min(deepest_gain, gain);
    if (gain < kAudibleReduction) ++limited_frames;
  }
  const size_t finished = static_cast<size_t>(written - start) / channels;
  out.resize(first + finished * channels);
  next_required_ = k;
  lowest_front_ = lowest_front;
  held_deficit_ = held_deficit;
  deficit_slot_ = deficit_slot;
  deficit_sum_ = deficit_sum;
  deficits_nonzero_ = deficits_nonzero;
  deepest_gain_ = deepest_gain;
  limited_frames_ = limited_frames;
  delayed_front_ += finished;
  frames_out_ += static_cast<int64_t>(finished);
}

}  // namespace zelmar
