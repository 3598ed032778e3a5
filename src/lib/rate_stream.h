// A streaming rate converter for real-time use: libsoxr at the float path's quality, fed any
// number of frames at a time, its output drained into a caller's buffer. Everything it needs is
// allocated when it is made; it can start afresh without allocating.
#pragma once

#include <soxr.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace zelmar::lib {

class RateStream {
 public:
  // Frames of `channels` interleaved floats from `from_rate` to `to_rate` Hz (different rates),
  // fed at most `largest_piece` frames at a time and drained into `room` frames at a time.
  // Throws std::bad_alloc when libsoxr cannot be set up.
  RateStream(int from_rate, int to_rate, int channels, size_t largest_piece, size_t room);
  ~RateStream();
  RateStream(const RateStream&) = delete;
  RateStream& operator=(const RateStream&) = delete;

  // Feeds up to `frames` frames of `input` (how many it took in `taken`) and writes what comes
  // out, up to `room` frames, to `output`; returns the frames written. `more` tells that some
  // output did not fit: call it again, with the input not taken or with none, until it is false.
  size_t process(const float* input, size_t frames, size_t& taken, float* output, size_t room,
                 bool& more);

  // How far, in output frames, the output can lag the input times the rates' ratio, measured when
  // it was made.
  double lag() const { return lag_; }

  // Goes on as a new converter would, without allocating: silence fed until only silence is left
  // inside and the input's count is a whole number of the rates' periods, and the output up to
  // that point dropped as it comes. Only the first few output frames of a sound that starts
  // without silence differ from a new converter's, which eases into its very start.
  void restart();

 private:
  double measure_lag();
  void feed_silence(size_t frames, size_t room);

  soxr_t resampler_ = nullptr;
  int from_rate_;
  size_t channels_;
  double ratio_;
  uint64_t input_period_;   // input frames whose output is a whole number of frames
  uint64_t output_period_;  // those output frames
  uint64_t fed_ = 0;        // input frames taken
  uint64_t made_ = 0;       // output frames made, the dropped ones included
  uint64_t to_drop_ = 0;    // output frames still to drop after a restart
  size_t memory_frames_ = 0;  // input frames of silence that clear the converter's memory
  double lag_ = 0.0;
  std::vector<float> silence_;
  std::vector<float> sink_;
};

}  // namespace zelmar::lib
