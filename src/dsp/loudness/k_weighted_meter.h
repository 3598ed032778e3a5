// A sound's gating blocks (gated_loudness.h) measured on plain arithmetic: the K-weighting (a high
// shelf and a high pass, each a biquad in double precision, designed for the sound's own rate) and
// the mean squares of 400 ms blocks every 100 ms. It needs no library, so the program can measure
// a file's loudness as it reads the file; its blocks match libebur128's to rounding.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelmar {

// One biquad: y = b0 x + b1 x1 + b2 x2 - a1 y1 - a2 y2 (a0 is 1).
struct Biquad {
  double b0, b1, b2, a1, a2;
};

// The K-weighting at `rate` Hz: the head's high shelf (+4 dB above about 1.7 kHz), then the high
// pass under about 38 Hz.
struct KWeighting {
  Biquad shelf;
  Biquad high_pass;
};
KWeighting k_weighting_for(int rate);

// One channel's memory of the K-weighting (both biquads in transposed direct form).
struct KWeightingMemory {
  double shelf_z1 = 0.0, shelf_z2 = 0.0;
  double pass_z1 = 0.0, pass_z2 = 0.0;
};

// One sample through the K-weighting: the shelf, then the high pass.
inline double k_weigh(const KWeighting& k, double x, KWeightingMemory& m) {
  const double shelved = k.shelf.b0 * x + m.shelf_z1;
  m.shelf_z1 = k.shelf.b1 * x - k.shelf.a1 * shelved + m.shelf_z2;
  m.shelf_z2 = k.shelf.b2 * x - k.shelf.a2 * shelved;
  const double y = k.high_pass.b0 * shelved + m.pass_z1;
  m.pass_z1 = k.high_pass.b1 * shelved - k.high_pass.a1 * y + m.pass_z2;
  m.pass_z2 = k.high_pass.b2 * shelved - k.high_pass.a2 * y;
  return y;
}

// Runs `count` interleaved frames of `channels` (1 or 2) through `filter`, channel c with its
// memory in memory[c], and adds each filtered sample's square to sums[c], frame by frame in order.
// The readable definition of Kernels::k_weighted_squares.
void k_weighted_squares(const KWeighting& filter, KWeightingMemory* memory, const float* frames,
                        size_t count, int channels, double* sums);

class KWeightedMeter {
 public:
  // `channels` (1 or 2, each weighted 1) at `rate` Hz.
  KWeightedMeter(int channels, int rate);

  // Adds `count` interleaved frames, floats at 1.0 full scale or 16-bit samples (1/32768 a step).
  void add(const float* frames, size_t count);
  void add(const int16_t* frames, size_t count);

  // The energies of the blocks so far at or above the absolute gate, in order: the first ending
  // 400 ms into the sound and one every 100 ms after it.
  const std::vector<double>& blocks() const { return blocks_; }

  // The integrated loudness of the sound so far in LUFS; NaN for silence or under 400 ms.
  double integrated_lufs() const;

 private:
  void end_step();

  KWeighting filter_;
  int channels_;
  size_t step_frames_;  // 100 ms: (rate + 5) / 10 frames
  size_t step_filled_ = 0;
  size_t steps_ = 0;
  KWeightingMemory memory_[2];
  double step_sums_[2] = {};   // each channel's squares in the step so far
  double last_steps_[4] = {};  // the last four whole steps' squares, every channel together
  std::vector<double> blocks_;
};

}  // namespace zelmar
