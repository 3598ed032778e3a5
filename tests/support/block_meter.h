// The gating blocks of a sound (dsp/loudness/gated_loudness.h) read from libebur128's own meter:
// the library's blocks, against which the tests check the gating and the program's own meter
// (dsp/loudness/k_weighted_meter.h).
#pragma once

#include <ebur128.h>

#include <cstddef>
#include <memory>
#include <vector>

namespace zelmar {

class BlockMeter {
 public:
  // `channels` (1 or 2) at `rate` Hz.
  BlockMeter(int channels, int rate);
  ~BlockMeter();
  BlockMeter(const BlockMeter&) = delete;
  BlockMeter& operator=(const BlockMeter&) = delete;

  // Adds `count` interleaved float frames (full scale 1.0). False when the meter could not be
  // made or takes no more.
  bool add(const float* frames, size_t count);

  // The energies of the blocks so far at or above the absolute gate, in order: the blocks that
  // libebur128's integrated loudness gates, the first ending 400 ms into the sound and one every
  // 100 ms after it.
  const std::vector<double>& blocks() const { return blocks_; }

 private:
  struct Deleter {
    void operator()(ebur128_state* state) const;
  };
  std::unique_ptr<ebur128_state, Deleter> meter_;
  size_t channels_;
  size_t step_frames_;     // the library's 100 ms
  size_t step_filled_ = 0;  // frames given towards the next step
  size_t steps_ = 0;       // whole steps given
  std::vector<double> blocks_;
};

}  // namespace zelmar
