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
  limited_band_.clear();
  band_limit_.add(gained_.data(), count, limited_band_);
  take_band_limited(out);
}

void TruePeakLimiter::finish(std::vector<float>& out) {
  limited_band_.clear();
  band_limit_.finish(limited_band_);
  take_band_limited(out);
  peaks_.finish(pending_peaks_);
  take_peaks(out);
  // After the end there is silence, which needs no reduction.
  while (frames_out_ < frames_in_) push_required_gain(1.0f, out);
}

void TruePeakLimiter::take_band_limited(std::vector<float>& out) {
  const size_t count = limited_band_.size() / static_cast<size_t>(channels_);
  delayed_.insert(delayed_.end(), limited_band_.begin(), limited_band_.end());
  frames_in_ += static_cast<int64_t>(count);
  peaks_.add(limited_band_.data(), count, pending_peaks_);
  take_peaks(out);
}

void TruePeakLimiter::take_peaks(std::vector<float>& out) {
  for (const float peak : pending_peaks_) {
    push_required_gain(peak > ceiling_ ? ceiling_ / peak : 1.0f, out);
  }
  pending_peaks_.clear();
  if (delayed_front_ >= 65536) {
    delayed_.erase(delayed_.begin(),
                   delayed_.begin() + static_cast<ptrdiff_t>(delayed_front_ * channels_));
    delayed_front_ = 0;
  }
}

// Takes the gain that the peak of interval `next_required_` (between that frame and the next one)
// needs and, once the window ahead of a frame is complete, finishes that frame: the lowest required
// gain of the intervals from kAnswerReach before it to the window's end (so that the gain is down
// before the peak arrives), let back up no faster than the release, then ramped by averaging over
// the window. The wave around a peak is shaped by the gains of the frames around it: the gain is
// down to what a peak needs over 8 frames on both sides of it, where the interpolation weighs
// frames most (answering for its two neighbouring intervals only, a frame's gain left a peak on the
// ramp down up to 0.015 dB over the ceiling).
void TruePeakLimiter::push_required_gain(float required, std::vector<float>& out) {
  const int64_t k = next_required_++;
  if (required < 1.0f) {
    while (lowest_.size() > lowest_front_ && lowest_.back().gain >= required) lowest_.pop_back();
    lowest_.push_back({k, required});
  }
  // Frames before the first one count too (as silence): their gains ramp the first frames down.
  const auto reach = static_cast<int64_t>(kAnswerReach);
  const int64_t frame = k - (static_cast<int64_t>(window_) + reach - 2);
  while (lowest_front_ < lowest_.size() && lowest_[lowest_front_].index < frame - reach) {
    ++lowest_front_;
  }
  if (lowest_front_ == lowest_.size()) {
    lowest_.clear();
    lowest_front_ = 0;
  }
  const float lowest = lowest_front_ < lowest_.size() ? lowest_[lowest_front_].gain : 1.0f;
  // The distance below 1 shrinks by the release (kept as a distance: near 1 a float gain would
  // stop moving), and ends once it is too small to matter.
  float released = held_deficit_ * recovery_;
  if (released < kRestingDeficit) released = 0.0f;
  held_deficit_ = std::max(1.0f - lowest, released);
  emit(held_deficit_, frame >= 0, out);
}

void TruePeakLimiter::emit(float deficit, bool real_frame, std::vector<float>& out) {
  const float leaving = deficits_[deficit_slot_];
  deficits_[deficit_slot_] = deficit;
  deficit_slot_ = deficit_slot_ + 1 == window_ ? 0 : deficit_slot_ + 1;
  if (deficit != 0.0f) ++deficits_nonzero_;
  if (leaving != 0.0f) --deficits_nonzero_;
  deficit_sum_ += static_cast<double>(deficit) - static_cast<double>(leaving);
  if (deficits_nonzero_ == 0) deficit_sum_ = 0.0;  // no drift left over from rounding
  const float gain =
      deficits_nonzero_ == 0 ? 1.0f
                             : static_cast<float>(1.0 - deficit_sum_ / static_cast<double>(window_));
  if (!real_frame) return;
  const float* frame = delayed_.data() + delayed_front_ * static_cast<size_t>(channels_);
  for (int c = 0; c < channels_; ++c) out.push_back(frame[c] * gain);
  ++delayed_front_;
  ++frames_out_;
  deepest_gain_ = std::min(deepest_gain_, gain);
  if (gain < kAudibleReduction) ++limited_frames_;
}

}  // namespace zelmar
