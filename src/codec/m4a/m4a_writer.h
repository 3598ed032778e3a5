// Writing an M4A file: AAC-LC or ALAC through FFmpeg's encoders and its MP4 muxer (the iTunes
// flavour), on an open, empty and seekable descriptor. The encoder's priming and the last frame's
// padding are declared in the file's edit list, in the sample rate's own time scale, so that a
// decoder gives back exactly the frames written. Used by the M4A codec helper only, in its
// sandbox (see m4a_reader.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

namespace zelmar {

// AAC's bit rate per channel: 256 kbit/s for stereo.
constexpr int64_t kAacBitsPerSecondPerChannel = 128000;

// The rates AAC holds; another is written at the next one up (or the highest).
inline int aac_rate_for(int rate) {
  constexpr int kAacRates[] = {8000,  11025, 12000, 16000, 22050, 24000,
                               32000, 44100, 48000, 64000, 88200, 96000};
  for (const int allowed : kAacRates) {
    if (allowed >= rate) return allowed;
  }
  return kAacRates[std::size(kAacRates) - 1];
}

class M4aWriter {
 public:
  virtual ~M4aWriter() = default;

  // Starts the file on `fd`: ALAC of `bits` (16 or 24) when `alac`, else AAC-LC. False, with
  // error() saying why, when the encoder or the muxer refuses.
  virtual bool open(int fd, bool alac, int bits, int rate, int channels) = 0;

  // Adds `count` frames: interleaved floats in -1..1 for AAC, interleaved integers left-aligned in
  // 32 bits for ALAC.
  virtual bool add_floats(const float* frames, size_t count) = 0;
  virtual bool add_integers(const int32_t* frames, size_t count) = 0;

  // Gives the encoder's last frames and writes the file's index. False on failure.
  virtual bool finish() = 0;

  virtual const std::string& error() const = 0;
};

// FFmpeg's writer (in the M4A codec helper's library only).
std::unique_ptr<M4aWriter> make_ffmpeg_m4a_writer();

}  // namespace zelmar
