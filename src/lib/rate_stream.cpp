#include "lib/rate_stream.h"

#include <new>

namespace zelmar::lib {

RateStream::RateStream(int from_rate, int to_rate, int channels) {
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
}

RateStream::~RateStream() { soxr_delete(resampler_); }

size_t RateStream::process(const float* input, size_t frames, size_t& taken, float* output,
                           size_t room) {
  taken = 0;
  size_t made = 0;
  // A null input would end the sound and flush the converter: an empty piece is fed instead.
  static const float kNothing = 0.0f;
  soxr_process(resampler_, frames > 0 ? input : &kNothing, frames, &taken, output, room, &made);
  return made;
}

void RateStream::clear() { soxr_clear(resampler_); }

}  // namespace zelmar::lib
