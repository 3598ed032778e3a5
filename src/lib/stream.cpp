#include "lib/stream.h"

#include <algorithm>
#include <cstring>

#include "dsp/block/plan.h"
#include "engine/block_loop.h"
#include "io/half_block_reader.h"
#include "simd/kernels.h"

namespace zelmar::lib {

Stream::Stream(const BlockSettings& settings, const float* curve) : settings_(settings) {
  init_processor_state(state_);
  if (settings_.auto_eq > 0 && curve != nullptr) {
    std::copy(curve, curve + BLOCK_FRAMES, state_.eq_curve.begin());
  }
  prepare_block_plan(state_, settings_);
  pending_.reserve(HALF_BLOCK_SAMPLES);
  ready_.reserve(4 * HALF_BLOCK_SAMPLES);
}

void Stream::take_half_block() {
  SampleSource piece = memory_source(pending_.data(), HALF_BLOCK_SAMPLES);
  read_next_half_block(piece, state_.input_window.data());
  step_window(active_kernels(), state_, settings_);
  pending_.clear();
  if (++blocks_ == 1) return;  // the first window only primes the loop
  const int16_t* blended = state_.input_window.data();
  ready_.insert(ready_.end(), blended, blended + HALF_BLOCK_SAMPLES);
  samples_processed_ += HALF_BLOCK_SAMPLES;
}

void Stream::emit(int16_t* output, size_t frames) {
  const uint64_t latency_samples = 2 * kStreamLatencyFrames;
  for (size_t sample = 0; sample < 2 * frames; ++sample, ++samples_out_) {
    output[sample] = samples_out_ < latency_samples ? int16_t{0} : ready_[ready_start_++];
  }
  if (ready_start_ >= 2 * static_cast<size_t>(HALF_BLOCK_SAMPLES)) {
    ready_.erase(ready_.begin(), ready_.begin() + static_cast<ptrdiff_t>(ready_start_));
    ready_start_ = 0;
  }
}

void Stream::process(const int16_t* input, int16_t* output, size_t frames) {
  // Processed in pieces of at most a half block, so that an output that is also the input is
  // written only where it has been read.
  while (frames > 0) {
    const size_t room = (HALF_BLOCK_SAMPLES - pending_.size()) / 2;
    const size_t piece = std::min(frames, room);
    pending_.insert(pending_.end(), input, input + 2 * piece);
    samples_in_ += 2 * piece;
    if (pending_.size() == static_cast<size_t>(HALF_BLOCK_SAMPLES)) take_half_block();
    emit(output, piece);
    input += 2 * piece;
    output += 2 * piece;
    frames -= piece;
  }
}

void Stream::finish(int16_t* output) {
  // The finishing steps of a run: the last processed half block as far as the input reaches,
  // then silence to the input's length.
  const uint64_t left = samples_in_ - samples_processed_;
  const size_t last = static_cast<size_t>(std::min<uint64_t>(left, HALF_BLOCK_SAMPLES));
  const int16_t* tail = state_.output_block.data() + HALF_BLOCK_SAMPLES;
  ready_.insert(ready_.end(), tail, tail + last);
  ready_.insert(ready_.end(), static_cast<size_t>(left - last), int16_t{0});
  emit(output, kStreamLatencyFrames);
  finished_ = true;
}

}  // namespace zelmar::lib
