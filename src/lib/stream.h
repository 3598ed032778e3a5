// The streaming processor: half blocks gathered from pieces of any size, each run through the
// block step as it completes, the output held back by a fixed latency so that every call gives
// as many frames as it takes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/settings.h"
#include "dsp/state.h"

namespace zelmar::lib {

// Frames of delay between input and output: the block step gives a half block (8192 frames)
// back for the one before the last it was fed, so a frame can wait two half blocks less one.
constexpr size_t kStreamLatencyFrames = BLOCK_FRAMES - 1;

class Stream {
 public:
  // Throws std::bad_alloc. `curve` (BLOCK_FRAMES floats) with the equalizer on, else null.
  Stream(const BlockSettings& settings, const float* curve);

  // Takes `frames` stereo frames from `input`, writes as many to `output` (which may be `input`).
  void process(const int16_t* input, int16_t* output, size_t frames);

  // Writes the last kStreamLatencyFrames frames of the output: the end of the whole-buffer result.
  void finish(int16_t* output);

  bool finished() const { return finished_; }

 private:
  void take_half_block();
  void emit(int16_t* output, size_t frames);

  BlockSettings settings_;
  ProcessorState state_;
  std::vector<int16_t> pending_;   // input samples of the half block being gathered
  std::vector<int16_t> ready_;     // processed samples not yet given out, from ready_start_
  size_t ready_start_ = 0;
  int64_t blocks_ = 0;             // half blocks stepped so far
  uint64_t samples_in_ = 0;        // input samples taken
  uint64_t samples_out_ = 0;       // output samples given, the latency's silence included
  uint64_t samples_processed_ = 0; // processed samples put into ready_
  bool finished_ = false;
};

}  // namespace zelmar::lib
