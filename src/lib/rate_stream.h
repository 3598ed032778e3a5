// A streaming rate converter for real-time use: libsoxr at the float path's quality, fed any
// number of frames at a time, its output drained into a caller's buffer. Everything it needs is
// allocated when it is made.
#pragma once

#include <soxr.h>

#include <cstddef>

namespace zelmar::lib {

class RateStream {
 public:
  // Frames of `channels` interleaved floats from `from_rate` to `to_rate` Hz (different rates).
  // Throws std::bad_alloc when libsoxr cannot be set up.
  RateStream(int from_rate, int to_rate, int channels);
  ~RateStream();
  RateStream(const RateStream&) = delete;
  RateStream& operator=(const RateStream&) = delete;

  // Feeds up to `frames` frames of `input` (how many it took in `taken`) and writes what comes
  // out, up to `room` frames, to `output`; returns the frames written. What does not fit stays
  // inside: call it again, with the input not taken or with none, while it fills `room`.
  size_t process(const float* input, size_t frames, size_t& taken, float* output, size_t room);

  // Back to the state of a new converter.
  void clear();

 private:
  soxr_t resampler_ = nullptr;
};

}  // namespace zelmar::lib
