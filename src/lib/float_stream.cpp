#include "lib/float_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/block/plan.h"
#include "dsp/eq_survey/survey.h"
#include "engine/block_loop.h"
#include "simd/kernels.h"

namespace zelmar::lib {
namespace {

constexpr size_t kHalfBlockFrames = HALF_BLOCK_FRAMES;
// Room for every scratch object of the transforms of each code level (about 200 KB).
constexpr size_t kScratchBytes = size_t{384} << 10;
// Frames the converters' output is drained in.
constexpr size_t kConvertedFrames = 2048;

// Not-a-number and infinite samples are silence.
float clean(float sample) { return std::isfinite(sample) ? sample : 0.0f; }

// Clears what the processing carries from window to window (the float buffers and the six gains,
// back to their start values), keeping the memory, the curve and the plan.
void clear_history(ProcessorState& state) {
  for (RunVector<float>* buffer : {&state.float_window, &state.float_output, &state.float_tail}) {
    std::fill(buffer->begin(), buffer->end(), 0.0f);
  }
  const ProcessorState start{};
  state.gain_hi_left = start.gain_hi_left;
  state.gain_hi_right = start.gain_hi_right;
  state.gain_lo_left = start.gain_lo_left;
  state.gain_lo_right = start.gain_lo_right;
  state.limit_gain_left = start.limit_gain_left;
  state.limit_gain_right = start.limit_gain_right;
}

}  // namespace

void curve_from_survey(const float* survey, int windows, int strength, float* averaged,
                       float* curve) {
  std::copy(survey, survey + BLOCK_FRAMES, curve);
  // Two windows or fewer leave the plain sums, as the program's survey does.
  if (windows > 2) prepare_eq_curve(curve, BLOCK_FRAMES, windows, strength, averaged);
}

FloatStream::FloatStream(const BlockSettings& settings, int rate, int channels, size_t max_frames)
    : rate_(rate), channels_(channels), max_frames_(max_frames), settings_(settings) {
  scratch_bytes_.assign(kScratchBytes, 0);
  scratch_.bytes = scratch_bytes_.data();
  scratch_.size = scratch_bytes_.size();
  init_processor_state(state_, SampleType::float32);
  // The plan's tables at their largest, so that no later plan needs memory.
  BlockSettings largest = settings;
  largest.auto_eq = 1;
  largest.weighted_curve = true;
  std::fill(state_.eq_curve.begin(), state_.eq_curve.end(), 1.0f);
  prepare_block_plan(state_, largest);
  state_.plan.low_ramp.reserve(BLOCK_FRAMES);
  next_curve_ = state_.eq_curve;
  std::swap(state_.plan, next_plan_);
  prepare_block_plan(state_, largest);
  state_.plan.low_ramp.reserve(BLOCK_FRAMES);

  curve_.assign(BLOCK_FRAMES, 0.0f);
  survey_.assign(BLOCK_FRAMES, 0.0f);
  survey_left_.assign(BLOCK_FRAMES, 0.0f);
  survey_right_.assign(BLOCK_FRAMES, 0.0f);
  averaged_.assign(BLOCK_FRAMES, 0.0f);
  const auto width = static_cast<size_t>(channels);
  interleaved_.assign(max_frames * width, 0.0f);
  gathered_.assign(HALF_BLOCK_SAMPLES, 0.0f);
  mixed_.assign(kHalfBlockFrames, 0.0f);
  if (rate != kCanonicalRate) {
    input_converter_ = std::make_unique<RateStream>(rate, kCanonicalRate, channels, max_frames,
                                                    kConvertedFrames);
    output_converter_ = std::make_unique<RateStream>(kCanonicalRate, rate, channels,
                                                     kHalfBlockFrames, kConvertedFrames);
    canonical_.assign(kConvertedFrames * width, 0.0f);
    converted_.assign(kConvertedFrames * width, 0.0f);
    latency_ = measure_latency();
  }
  // What waits to be given: the latency's worth, a call's, and a window's output on top.
  const double scale = static_cast<double>(rate) / kCanonicalRate;
  ring_frames_ = latency_ + max_frames +
                 static_cast<size_t>(std::ceil(scale * static_cast<double>(kHalfBlockFrames))) +
                 2 * kConvertedFrames;
  ring_.assign(ring_frames_ * width, 0.0f);
  prepare_plan();
  // The first window places the transforms' scratch in the region.
  const ScratchLoan loan(scratch_);
  prime();
}

// The latency at a rate other than 44,100 Hz. A frame's processed output is there once the input
// converter has given the frames of two half blocks less one after it (the latency at 44,100 Hz)
// and the output converter has given its own: the two converters' lags added to it, in frames
// of the stream's rate, whatever the pieces.
size_t FloatStream::measure_latency() const {
  const double input_lag = input_converter_->lag();
  const double output_lag = output_converter_->lag();
  const double scale = static_cast<double>(rate_) / kCanonicalRate;
  const double canonical = static_cast<double>(kFloatStreamCanonicalLatency) + input_lag;
  return static_cast<size_t>(std::ceil(canonical * scale + output_lag)) + 1;
}

void FloatStream::prepare_plan() {
  in_use_ = settings_;
  if (!has_curve_) in_use_.auto_eq = 0;  // flat until a curve is learned or set
  std::copy(curve_.begin(), curve_.end(), state_.eq_curve.begin());
  prepare_block_plan(state_, in_use_);
  plan_stale_ = false;
  next_ready_ = false;
}

// The plan of settings_ and curve_ made beside the one in use, which stays until the next window.
void FloatStream::prepare_next_plan() {
  next_in_use_ = settings_;
  if (!has_curve_) next_in_use_.auto_eq = 0;
  std::swap(state_.plan, next_plan_);
  std::swap(state_.eq_curve, next_curve_);
  std::copy(curve_.begin(), curve_.end(), state_.eq_curve.begin());
  prepare_block_plan(state_, next_in_use_);
  std::swap(state_.plan, next_plan_);
  std::swap(state_.eq_curve, next_curve_);
  plan_stale_ = false;
  next_ready_ = true;
}

// At a window: the plan made ahead, or one made now when none could be.
void FloatStream::take_next_plan() {
  if (next_ready_) {
    std::swap(state_.plan, next_plan_);
    std::swap(state_.eq_curve, next_curve_);
    in_use_ = next_in_use_;
    next_ready_ = false;
  }
  if (plan_stale_) prepare_plan();
}

// The block loop's first window, on the silence before any sound: it only primes the loop.
void FloatStream::prime() {
  std::fill(state_.float_window.begin(), state_.float_window.end(), 0.0f);
  take_next_plan();
  step_window(active_kernels(), state_, in_use_);
  steps_ = 1;
}

void FloatStream::reset() {
  clear_history(state_);
  gathered_frames_ = 0;
  learned_half_blocks_ = 0;
  ring_read_ = 0;
  ring_count_ = 0;
  frames_out_ = 0;
  if (input_converter_) {
    input_converter_->restart();
    output_converter_->restart();
  }
  const ScratchLoan loan(scratch_);
  prime();
}

void FloatStream::set_settings(const BlockSettings& settings) {
  settings_ = settings;
  plan_stale_ = true;
}

void FloatStream::set_curve(const float* curve) {
  std::copy(curve, curve + BLOCK_FRAMES, curve_.begin());
  has_curve_ = true;
  plan_stale_ = true;
}

void FloatStream::start_learning() {
  std::fill(survey_.begin(), survey_.end(), 0.0f);
  survey_windows_ = 0;
  learned_half_blocks_ = 0;
  learning_ = true;
}

int FloatStream::stop_learning() {
  learning_ = false;
  return survey_windows_;
}

bool FloatStream::learn_curve() {
  const int windows = stop_learning();
  if (windows < 1) return false;
  curve_from_survey(survey_.data(), windows, std::max(settings_.auto_eq, 1) - 1, averaged_.data(),
                    curve_.data());
  has_curve_ = true;
  plan_stale_ = true;
  return true;
}

// A whole half block gathered: into the window's newer half (the newer one before it moving to
// the older half), measured while learning, stepped, and its output passed on.
void FloatStream::complete_half_block() {
  const Kernels& kernels = active_kernels();
  float* window = state_.float_window.data();
  std::memcpy(window, window + HALF_BLOCK_SAMPLES, HALF_BLOCK_SAMPLES * sizeof(float));
  std::memcpy(window + HALF_BLOCK_SAMPLES, gathered_.data(), HALF_BLOCK_SAMPLES * sizeof(float));
  gathered_frames_ = 0;
  // As the program's survey: only windows of two half blocks that both passed while learning.
  if (learning_ && ++learned_half_blocks_ >= 2) {
    measure_window(kernels, window, survey_left_.data(), survey_right_.data(), survey_.data());
    ++survey_windows_;
  }
  take_next_plan();
  step_window(kernels, state_, in_use_);
  // The first window after the priming one gives the output of the silence before the sound.
  if (++steps_ <= 2) return;
  give_processed(window, kHalfBlockFrames);
}

// Frames at 44,100 Hz (mono ones as two equal channels) into the half block being gathered.
void FloatStream::take_canonical(const float* frames, size_t count, int channels) {
  while (count > 0) {
    const size_t piece = std::min(count, kHalfBlockFrames - gathered_frames_);
    float* to = gathered_.data() + 2 * gathered_frames_;
    if (channels == 2) {
      std::memcpy(to, frames, 2 * piece * sizeof(float));
    } else {
      for (size_t i = 0; i < piece; ++i) to[2 * i] = to[2 * i + 1] = frames[i];
    }
    gathered_frames_ += piece;
    frames += piece * static_cast<size_t>(channels);
    count -= piece;
    if (gathered_frames_ == kHalfBlockFrames) complete_half_block();
  }
}

// A processed half block to the output: mixed down for mono (as the float path's encoding does),
// converted back to the stream's rate, and queued.
void FloatStream::give_processed(const float* stereo, size_t frames) {
  const float* frames_out = stereo;
  if (channels_ == 1) {
    for (size_t i = 0; i < frames; ++i) {
      mixed_[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
    }
    frames_out = mixed_.data();
  }
  if (!output_converter_) {
    push_output(frames_out, frames);
    return;
  }
  const auto width = static_cast<size_t>(channels_);
  for (;;) {
    size_t taken = 0;
    bool more = false;
    const size_t made = output_converter_->process(frames_out, frames, taken, converted_.data(),
                                                   kConvertedFrames, more);
    push_output(converted_.data(), made);
    frames_out += taken * width;
    frames -= taken;
    if (frames == 0 && !more) return;
  }
}

void FloatStream::push_output(const float* frames, size_t count) {
  const auto width = static_cast<size_t>(channels_);
  // The ring holds what the latency can ask for; a frame beyond it could only come of a fault.
  count = std::min(count, ring_frames_ - ring_count_);
  size_t at = (ring_read_ + ring_count_) % ring_frames_;
  for (size_t done = 0; done < count;) {
    const size_t piece = std::min(count - done, ring_frames_ - at);
    std::memcpy(ring_.data() + at * width, frames + done * width, piece * width * sizeof(float));
    done += piece;
    at = (at + piece) % ring_frames_;
  }
  ring_count_ += count;
}

void FloatStream::process(const float* const* input, float* const* output, size_t frames) {
  const ScratchLoan loan(scratch_);
  // A changed plan is made in a call that surely completes no half block (a few frames to spare
  // for the converter's uneven output); in one that may, it waits for the next.
  const double canonical_frames =
      static_cast<double>(frames) * kCanonicalRate / static_cast<double>(rate_) + 64.0;
  if (plan_stale_ &&
      static_cast<double>(gathered_frames_) + canonical_frames < static_cast<double>(kHalfBlockFrames)) {
    prepare_next_plan();
  }
  const auto width = static_cast<size_t>(channels_);
  // The whole input is read before any output is written: the buffers may be the same.
  for (size_t c = 0; c < width; ++c) {
    const float* from = input[c];
    for (size_t i = 0; i < frames; ++i) interleaved_[i * width + c] = clean(from[i]);
  }
  if (!input_converter_) {
    take_canonical(interleaved_.data(), frames, channels_);
  } else {
    const float* from = interleaved_.data();
    size_t left = frames;
    for (;;) {
      size_t taken = 0;
      bool more = false;
      const size_t made = input_converter_->process(from, left, taken, canonical_.data(),
                                                    kConvertedFrames, more);
      take_canonical(canonical_.data(), made, channels_);
      from += taken * width;
      left -= taken;
      if (left == 0 && !more) break;
    }
  }
  for (size_t i = 0; i < frames; ++i, ++frames_out_) {
    if (frames_out_ < latency_ || ring_count_ == 0) {
      for (size_t c = 0; c < width; ++c) output[c][i] = 0.0f;
      continue;
    }
    const float* frame = ring_.data() + ring_read_ * width;
    for (size_t c = 0; c < width; ++c) output[c][i] = frame[c];
    ring_read_ = ring_read_ + 1 == ring_frames_ ? 0 : ring_read_ + 1;
    --ring_count_;
  }
}

}  // namespace zelmar::lib
