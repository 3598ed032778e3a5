#include "lib/rate_stream.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <numeric>

namespace zelmar::lib {
namespace {

// The piece that silence is fed in, when the lag is measured and on a restart.
constexpr size_t kSilenceFrames = 32;
// Frames a piece of silence can bring out, and the seconds of it that show the lag.
constexpr size_t kSinkFrames = 4096;
constexpr int kLagSeconds = 2;
// How many of the largest pieces the converter's buffers are grown to hold, at once.
constexpr size_t kWarmPieces = 4;

}  // namespace

RateStream::RateStream(int from_rate, int to_rate, int channels, size_t largest_piece,
                       size_t room)
    : from_rate_(from_rate),
      channels_(static_cast<size_t>(channels)),
      ratio_(static_cast<double>(to_rate) / from_rate) {
  const auto common = static_cast<uint64_t>(std::gcd(from_rate, to_rate));
  input_period_ = static_cast<uint64_t>(from_rate) / common;
  output_period_ = static_cast<uint64_t>(to_rate) / common;
  silence_.assign(std::max(kSilenceFrames, kWarmPieces * largest_piece) * channels_, 0.0f);
  sink_.assign(std::max(kSinkFrames, room) * channels_, 0.0f);
  // Very high quality, as the float path's decoding and encoding (codec/audio_convert.cpp);
  // interleaved 32-bit floats; one thread, so that a call does its work where it is made.
  const soxr_quality_spec_t quality = soxr_quality_spec(SOXR_VHQ, 0);
  const soxr_runtime_spec_t runtime = soxr_runtime_spec(1);
  soxr_error_t error = nullptr;
  resampler_ = soxr_create(from_rate, to_rate, static_cast<unsigned>(channels), &error, nullptr,
                           &quality, &runtime);
  if (resampler_ == nullptr || error != nullptr) {
    if (resampler_ != nullptr) soxr_delete(resampler_);
    throw std::bad_alloc();
  }
  lag_ = measure_lag();
  // The converter's memory lies within twice its lag, in input frames; a margin on top.
  memory_frames_ = static_cast<size_t>(std::ceil(2.0 * lag_ / ratio_)) + 1024;
  // libsoxr sets up its stages on the first frames it converts, and its buffers grow to the
  // most input and output they have held: both once more now, with pieces larger than any to
  // come, so that no later call allocates.
  soxr_clear(resampler_);
  fed_ = 0;
  made_ = 0;
  for (int i = 0; i < 3; ++i) feed_silence(kWarmPieces * largest_piece, room);
  restart();
}

RateStream::~RateStream() { soxr_delete(resampler_); }

size_t RateStream::process(const float* input, size_t frames, size_t& taken, float* output,
                           size_t room, bool& more) {
  taken = 0;
  size_t made = 0;
  // A null input would end the sound and flush the converter: an empty piece is fed instead.
  soxr_process(resampler_, frames > 0 ? input : silence_.data(), frames, &taken, output, room,
               &made);
  more = made == room;
  fed_ += taken;
  made_ += made;
  const auto dropped = static_cast<size_t>(std::min<uint64_t>(to_drop_, made));
  to_drop_ -= dropped;
  if (dropped > 0 && dropped < made) {
    std::memmove(output, output + dropped * channels_, (made - dropped) * channels_ * sizeof(float));
  }
  return made - dropped;
}

void RateStream::feed_silence(size_t frames, size_t room) {
  for (;;) {
    size_t taken = 0;
    bool more = false;
    process(silence_.data(), frames, taken, sink_.data(), room, more);
    frames -= taken;
    if (frames == 0 && !more) return;
  }
}

// Silence fed in small pieces shows how far the output lags (its count depends on the counts
// fed alone); a piece's worth on top covers the frames between the pieces' ends.
double RateStream::measure_lag() {
  double lag = 0.0;
  const auto total = static_cast<uint64_t>(kLagSeconds) * static_cast<uint64_t>(from_rate_);
  while (fed_ < total) {
    feed_silence(kSilenceFrames, kSinkFrames);
    lag = std::max(lag, static_cast<double>(fed_) * ratio_ - static_cast<double>(made_));
  }
  return lag + static_cast<double>(kSilenceFrames) * ratio_;
}

void RateStream::restart() {
  uint64_t target = fed_ + memory_frames_;
  target = (target + input_period_ - 1) / input_period_ * input_period_;
  while (fed_ < target) {
    feed_silence(static_cast<size_t>(std::min<uint64_t>(kSilenceFrames, target - fed_)),
                 kSinkFrames);
  }
  const uint64_t first_kept = target / input_period_ * output_period_;
  to_drop_ = first_kept > made_ ? first_kept - made_ : 0;
}

}  // namespace zelmar::lib
