// Writing an M4A file: AAC-LC or ALAC through FFmpeg's encoders and its MP4 muxer (the iTunes
// flavour), on an open, empty and seekable descriptor. The encoder's priming and the last frame's
// padding are declared in the file's edit list, in the sample rate's own time scale, so that a
// decoder gives back exactly the frames written. Used by the codec helper only, in its sandbox.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelmar {

// AAC's bit rate per channel: 256 kbit/s for stereo.
constexpr int64_t kAacBitsPerSecondPerChannel = 128000;

// The rates AAC holds; another is written at the next one up (or the highest).
int aac_rate_for(int rate);

class M4aWriter {
 public:
  M4aWriter();
  ~M4aWriter();
  M4aWriter(const M4aWriter&) = delete;
  M4aWriter& operator=(const M4aWriter&) = delete;

  // Starts the file on `fd`: ALAC of `bits` (16 or 24) when `alac`, else AAC-LC. False, with
  // error() saying why, when the encoder or the muxer refuses.
  bool open(int fd, bool alac, int bits, int rate, int channels);

  // Adds `count` frames: interleaved floats in -1..1 for AAC, interleaved integers left-aligned in
  // 32 bits for ALAC.
  bool add_floats(const float* frames, size_t count);
  bool add_integers(const int32_t* frames, size_t count);

  // Gives the encoder's last frames and writes the file's index. False on failure.
  bool finish();

  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zelmar
