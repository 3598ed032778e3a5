#include "dsp/loudness/k_weighted_meter.h"

#include <cfloat>
#include <cmath>

#include "dsp/loudness/gated_loudness.h"

namespace zelmar {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kStepsPerBlock = 4;

// The shelf and the high pass of the loudness standard's filter, designed by the bilinear
// transform at any rate (at 48 kHz they give the standard's own coefficients).
constexpr double kShelfHz = 1681.974450955533;
constexpr double kShelfGainDb = 3.999843853973347;
constexpr double kShelfQ = 0.7071752369554196;
constexpr double kShelfBandExponent = 0.4996667741545416;
constexpr double kHighPassHz = 38.13547087602444;
constexpr double kHighPassQ = 0.5003270373238773;

double filtered(const Biquad& f, double x, double& z1, double& z2) {
  const double y = f.b0 * x + z1;
  z1 = f.b1 * x - f.a1 * y + z2;
  z2 = f.b2 * x - f.a2 * y;
  return y;
}

void flush_tiny(double& z) {
  if (std::fabs(z) < DBL_MIN) z = 0.0;
}

}  // namespace

KWeighting k_weighting_for(int rate) {
  KWeighting k{};
  double K = std::tan(kPi * kShelfHz / rate);
  const double vh = std::pow(10.0, kShelfGainDb / 20.0);
  const double vb = std::pow(vh, kShelfBandExponent);
  double a0 = 1.0 + K / kShelfQ + K * K;
  k.shelf = {(vh + vb * K / kShelfQ + K * K) / a0, 2.0 * (K * K - vh) / a0,
             (vh - vb * K / kShelfQ + K * K) / a0, 2.0 * (K * K - 1.0) / a0,
             (1.0 - K / kShelfQ + K * K) / a0};
  K = std::tan(kPi * kHighPassHz / rate);
  a0 = 1.0 + K / kHighPassQ + K * K;
  k.high_pass = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / kHighPassQ + K * K) / a0};
  return k;
}

KWeightedMeter::KWeightedMeter(int channels, int rate)
    : filter_(k_weighting_for(rate)),
      channels_(channels == 1 ? 1 : 2),
      step_frames_(static_cast<size_t>((rate + 5) / 10)) {}

void KWeightedMeter::add_sample(size_t channel, double x) {
  ChannelState& s = state_[channel];
  const double shelved = filtered(filter_.shelf, x, s.shelf.z1, s.shelf.z2);
  const double y = filtered(filter_.high_pass, shelved, s.high_pass.z1, s.high_pass.z2);
  step_sum_ += y * y;
}

void KWeightedMeter::end_frame() {
  if (++step_filled_ < step_frames_) return;
  step_filled_ = 0;
  for (size_t i = 0; i + 1 < kStepsPerBlock; ++i) last_steps_[i] = last_steps_[i + 1];
  last_steps_[kStepsPerBlock - 1] = step_sum_;
  step_sum_ = 0.0;
  if (++steps_ < kStepsPerBlock) return;
  const double energy = (last_steps_[0] + last_steps_[1] + last_steps_[2] + last_steps_[3]) /
                        static_cast<double>(kStepsPerBlock * step_frames_);
  if (energy >= absolute_gate_energy()) blocks_.push_back(energy);
}

// Silence after sound leaves the filters' memory decaying into subnormal numbers, which are slow
// and measure nothing.
void KWeightedMeter::flush_tiny_states() {
  for (ChannelState& s : state_) {
    flush_tiny(s.shelf.z1);
    flush_tiny(s.shelf.z2);
    flush_tiny(s.high_pass.z1);
    flush_tiny(s.high_pass.z2);
  }
}

void KWeightedMeter::add(const float* frames, size_t count) {
  for (size_t f = 0; f < count; ++f) {
    for (size_t c = 0; c < channels_; ++c) add_sample(c, frames[f * channels_ + c]);
    end_frame();
  }
  flush_tiny_states();
}

void KWeightedMeter::add(const int16_t* frames, size_t count) {
  constexpr double kStep = 1.0 / 32768.0;
  for (size_t f = 0; f < count; ++f) {
    for (size_t c = 0; c < channels_; ++c) add_sample(c, frames[f * channels_ + c] * kStep);
    end_frame();
  }
  flush_tiny_states();
}

double KWeightedMeter::integrated_lufs() const { return gated_loudness(blocks_); }

}  // namespace zelmar
