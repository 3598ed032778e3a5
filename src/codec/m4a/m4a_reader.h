// Reading the audio of an MP4 file (.m4a, .mp4, .m4b): AAC (LC and HE) and ALAC, through FFmpeg's
// MP4 demuxer and decoders, from an open descriptor. Used by the M4A codec helper only, inside its
// sandbox: nothing is opened by name, the libraries work on one thread. The other programs do
// without FFmpeg, whose many libraries take long to load: they reach a reader only through
// audio_convert.h's use_m4a_codecs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

namespace zelmar {

class M4aReader {
 public:
  virtual ~M4aReader() = default;

  // Opens the MP4 file on `fd` (read from its start) and decodes up to its first sound, which
  // settles the rate and channels (HE-AAC doubles the rate its header may give). False, with
  // error() saying why, for a damaged file, one without an audio track, or audio in a codec
  // other than AAC and ALAC.
  virtual bool open(int fd) = 0;

  virtual int rate() const = 0;
  virtual int channels() const = 0;
  // The frames the container declares (its edit list with the encoder's priming left out), 0 when
  // it declares none. read() gives no more than these.
  virtual int64_t declared_frames() const = 0;
  // "M4A AAC, 44100 Hz, 2 channels", "M4A ALAC, 48000 Hz, 1 channel, 24-bit".
  virtual std::string description() const = 0;
  // The depth to keep (SoundShape's token): "16", "24" or "32" for ALAC, "none" for AAC.
  virtual const char* depth_token() const = 0;
  // The frames one lossy packet decodes to, by which the declared length may be off; 0 for ALAC.
  virtual int64_t lossy_frame_frames() const = 0;

  // Decodes up to `count` frames as interleaved floats (1.0 full scale) into `frames`; returns how
  // many, 0 at the end, -1 on a damaged or cut-short stream (error() says why).
  virtual int64_t read(float* frames, size_t count) = 0;

  virtual const std::string& error() const = 0;
};

// FFmpeg's reader (in the M4A codec helper's library only).
std::unique_ptr<M4aReader> make_ffmpeg_m4a_reader();

// True when `bytes` (a file's first `size` bytes) start with an MP4 "ftyp" box.
inline bool looks_like_mp4(const unsigned char* bytes, size_t size) {
  return size >= 12 && std::memcmp(bytes + 4, "ftyp", 4) == 0;
}

}  // namespace zelmar
