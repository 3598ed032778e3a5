#include "dsp/loudness/oversampled_peaks.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace zelmar {
namespace {

constexpr int kTaps = kPeakTapsBefore + 1 + kPeakTapsAfter;
constexpr double kKaiserBeta = 6.0;

// Zeroth-order modified Bessel function of the first kind, by its series.
double bessel_i0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 50; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
  }
  return sum;
}

using PhaseTaps = std::array<std::array<float, kTaps>, kOversampling - 1>;

// Windowed sinc taps of the three points between frames: tap j of phase p weighs frame
// k + j - kPeakTapsBefore for the point k + p / 4. A Kaiser window (beta 6) over the 12 frames
// keeps a sine's interpolated peak within about 0.02 dB above its true level up to 0.45 of the
// sample rate.
const PhaseTaps& phase_taps() {
  static const PhaseTaps taps = [] {
    PhaseTaps t{};
    const double reach = kPeakTapsAfter;  // half the window's width, in frames
    for (int p = 1; p < kOversampling; ++p) {
      const double offset = static_cast<double>(p) / kOversampling;
      for (int j = 0; j < kTaps; ++j) {
        const double u = offset - (j - kPeakTapsBefore);
        const double sinc = std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
        const double ratio = u / reach;
        const double window =
            bessel_i0(kKaiserBeta * std::sqrt(std::max(0.0, 1.0 - ratio * ratio))) /
            bessel_i0(kKaiserBeta);
        t[p - 1][j] = static_cast<float>(sinc * window);
      }
    }
    return t;
  }();
  return taps;
}

// The largest sum of tap magnitudes of the three phases, a little raised against rounding.
float taps_magnitude() {
  static const float magnitude = [] {
    float most = 1.0f;
    for (const auto& phase : phase_taps()) {
      float sum = 0.0f;
      for (const float tap : phase) sum += std::fabs(tap);
      most = std::max(most, sum);
    }
    return most * 1.001f;
  }();
  return magnitude;
}

}  // namespace

OversampledPeaks::OversampledPeaks(int channels) : channels_(channels) {
  for (int c = 0; c < channels_; ++c) history_[c].assign(kPeakTapsBefore, 0.0f);
}

void OversampledPeaks::add(const float* frames, size_t count, std::vector<float>& peaks) {
  for (int c = 0; c < channels_; ++c) {
    std::vector<float>& h = history_[c];
    const size_t start = h.size();
    h.resize(start + count);
    for (size_t i = 0; i < count; ++i) h[start + i] = frames[i * channels_ + c];
  }
  answer(peaks);
}

void OversampledPeaks::finish(std::vector<float>& peaks) {
  const float silence[2 * kPeakTapsAfter] = {};
  add(silence, kPeakTapsAfter, peaks);
}

void OversampledPeaks::answer(std::vector<float>& peaks) {
  const size_t held = history_[0].size();
  if (held < static_cast<size_t>(kTaps)) return;
  const size_t ready = held - (kTaps - 1);  // frames whose whole reach is held
  const size_t first = peaks.size();
  peaks.resize(first + ready, 0.0f);
  float* out = peaks.data() + first;
  for (int c = 0; c < channels_; ++c) {
    const float* x = history_[c].data();
    for (size_t k = 0; k < ready; ++k) {
      out[k] = std::max(out[k], std::fabs(x[k + kPeakTapsBefore]));
    }
  }
  // Piece by piece, the interpolation only where a point between the frames could reach the
  // threshold: no point exceeds the frames in reach times the sum of the taps' magnitudes.
  const float reach_gain = taps_magnitude();
  constexpr size_t kPiece = 256;
  for (size_t start = 0; start < ready; start += kPiece) {
    const size_t count = std::min(kPiece, ready - start);
    float highest = 0.0f;
    for (int c = 0; c < channels_; ++c) {
      const float* x = history_[c].data() + start;
      for (size_t k = 0; k < count + kTaps - 1; ++k) highest = std::max(highest, std::fabs(x[k]));
    }
    if (threshold_ > 0.0f && highest * reach_gain <= threshold_) continue;
    for (int c = 0; c < channels_; ++c) interpolate(history_[c].data() + start, count, out + start);
  }
  for (int c = 0; c < channels_; ++c) {
    std::vector<float>& h = history_[c];
    h.erase(h.begin(), h.begin() + static_cast<ptrdiff_t>(ready));
  }
}

// Raises out[k] to the magnitude of each point between frame k and k + 1 of one channel, for
// `count` frames; `x` starts kPeakTapsBefore frames before the first.
void OversampledPeaks::interpolate(const float* x, size_t count, float* out) {
  float y[256];
  for (const auto& phase : phase_taps()) {
    std::fill(y, y + count, 0.0f);
    // Tap by tap over the whole piece, so that the inner loop runs over consecutive frames.
    for (int j = 0; j < kTaps; ++j) {
      const float weight = phase[j];
      const float* xj = x + j;
      for (size_t k = 0; k < count; ++k) y[k] += weight * xj[k];
    }
    for (size_t k = 0; k < count; ++k) out[k] = std::max(out[k], std::fabs(y[k]));
  }
}

void TruePeakMeter::add(const float* frames, size_t count) {
  // Only peaks above the highest so far can change the answer.
  peaks_.set_threshold(highest_);
  peaks_.add(frames, count, answers_);
  take();
}

float TruePeakMeter::finish() {
  peaks_.set_threshold(highest_);
  peaks_.finish(answers_);
  take();
  return highest_;
}

void TruePeakMeter::take() {
  for (const float peak : answers_) highest_ = std::max(highest_, peak);
  answers_.clear();
}

double level_db(double linear) { return 20.0 * std::log10(linear); }

double db_to_linear(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace zelmar
