/*
 * Measures K-weighted block energies while frames arrive. Frames go through each channel's two
 * biquads in pieces that never cross a 100 ms step boundary, and the squares are summed per
 * channel. Each finished step shifts into a window of the last four steps. From the fourth step
 * on, every step yields a 400 ms block energy, which is kept if it clears the absolute gate.
 * 16-bit input is converted to floats in chunks and takes the same path.
 */
#include "dsp/loudness/k_weighted_meter.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "dsp/loudness/gated_loudness.h"
#include "simd/kernels.h"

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

}  // namespace

KWeighting k_weighting_for(int rate) {
  KWeighting k{};
  // K = tan(pi f / rate) prewarps the corner for the bilinear transform; at 48 kHz the shelf's K
  // is about 0.11.
  double K = std::tan(kPi * kShelfHz / rate);
  const double vh = std::pow(10.0, kShelfGainDb / 20.0);
  // With 4 dB, vh is about 1.585, and vb (vh to a power just under one half) is about 1.259, close
  // to its square root.
  const double vb = std::pow(vh, kShelfBandExponent);
  double a0 = 1.0 + K / kShelfQ + K * K;
  k.shelf = {(vh + vb * K / kShelfQ + K * K) / a0, 2.0 * (K * K - vh) / a0,
             (vh - vb * K / kShelfQ + K * K) / a0, 2.0 * (K * K - 1.0) / a0,
             (1.0 - K / kShelfQ + K * K) / a0};
  K = std::tan(kPi * kHighPassHz / rate);
  a0 = 1.0 + K / kHighPassQ + K * K;
  // The numerator 1, -2, 1 puts a double zero at 0 Hz, so a constant input decays to 0; the
  // numerator is not divided by a0.
  k.high_pass = {1.0, -2.0, 1.0, 2.0 * (K * K - 1.0) / a0, (1.0 - K / kHighPassQ + K * K) / a0};
  return k;
}

void k_weighted_squares(const KWeighting& filter, KWeightingMemory* memory, const float* frames,
                        size_t count, int channels, double* sums) {
  const auto stride = static_cast<size_t>(channels);
  for (size_t f = 0; f < count; ++f) {
    for (size_t c = 0; c < stride; ++c) {
      // Each channel keeps its own memory, and the float sample is widened to double before
      // filtering.
      const double y = k_weigh(filter, frames[f * stride + c], memory[c]);
      sums[c] += y * y;
    }
  }
}

KWeightedMeter::KWeightedMeter(int channels, int rate)
    : filter_(k_weighting_for(rate)),
      channels_(channels == 1 ? 1 : 2),
      step_frames_(static_cast<size_t>((rate + 5) / 10)) {}

void KWeightedMeter::end_step() {
  // The oldest step drops out and the new step's sum, summed over all channels, takes the last
  // slot.
  for (size_t i = 0; i + 1 < kStepsPerBlock; ++i) last_steps_[i] = last_steps_[i + 1];
  last_steps_[kStepsPerBlock - 1] = step_sums_[0] + step_sums_[1];
  step_sums_[0] = step_sums_[1] = 0.0;
  // The first three steps only fill the window; from then on each step ends a block sharing three
  // steps with the one before it.
  if (++steps_ < kStepsPerBlock) return;
  const double energy = (last_steps_[0] + last_steps_[1] + last_steps_[2] + last_steps_[3]) /
                        static_cast<double>(kStepsPerBlock * step_frames_);
  if (energy >= absolute_gate_energy()) blocks_.push_back(energy);
}

void KWeightedMeter::add(const float* frames, size_t count) {
  const Kernels& kernels = active_kernels();
  while (count > 0) {
    // Stopping each piece at the step's end keeps step_sums_ to exactly one step.
    const size_t piece = std::min(count, step_frames_ - step_filled_);
    kernels.k_weighted_squares(filter_, memory_, frames, piece, channels_, step_sums_);
    frames += piece * static_cast<size_t>(channels_);
    count -= piece;
    step_filled_ += piece;
    if (step_filled_ < step_frames_) continue;
    step_filled_ = 0;
    end_step();
  }
  // Silence after sound leaves the filters' memory decaying into subnormal numbers, which are
  // slow and measure nothing.
  for (KWeightingMemory& m : memory_) {
    for (double* z : {&m.shelf_z1, &m.shelf_z2, &m.pass_z1, &m.pass_z2}) {
      // DBL_MIN is the smallest normal double; anything smaller is flushed to zero.
      if (std::fabs(*z) < DBL_MIN) *z = 0.0;
    }
  }
}

void KWeightedMeter::add(const int16_t* frames, size_t count) {
  constexpr size_t kPieceFrames = 4096;
  // Sized for two channels; mono uses only the first half.
  float floats[2 * kPieceFrames];
  const auto stride = static_cast<size_t>(channels_);
  while (count > 0) {
    const size_t piece = std::min(count, kPieceFrames);
    for (size_t i = 0; i < piece * stride; ++i) {
      // Dividing by 32768 maps -32768 to exactly -1.0 and 32767 to just under 1.0.
      floats[i] = static_cast<float>(frames[i]) / 32768.0f;
    }
    add(floats, piece);
    frames += piece * stride;
    count -= piece;
  }
}

// Gates the whole block list again on each call.
double KWeightedMeter::integrated_lufs() const { return gated_loudness(blocks_); }

}  // namespace zelmar
