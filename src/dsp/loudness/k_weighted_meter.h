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
  // A biquad's memory in transposed direct form.
  struct FilterState {
    double z1 = 0.0, z2 = 0.0;
  };
  struct ChannelState {
    FilterState shelf, high_pass;
  };
  void add_sample(size_t channel, double x);
  void end_frame();
  void flush_tiny_states();

  KWeighting filter_;
  size_t channels_;
  size_t step_frames_;  // 100 ms: (rate + 5) / 10 frames
  size_t step_filled_ = 0;
  size_t steps_ = 0;
  ChannelState state_[2];
  double step_sum_ = 0.0;     // the squares of the step so far, every channel together
  double last_steps_[4] = {};  // the last four whole steps' sums, oldest first
  std::vector<double> blocks_;
};

}  // namespace zelmar
