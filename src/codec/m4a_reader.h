// Reading the audio of an MP4 file (.m4a, .mp4, .m4b): AAC (LC and HE) and ALAC, through FFmpeg's
// MP4 demuxer and decoders, from an open descriptor. Used by the codec helper only, inside its
// sandbox: nothing is opened by name, the libraries work on one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace zelmar {

class M4aReader {
 public:
  M4aReader();
  ~M4aReader();
  M4aReader(const M4aReader&) = delete;
  M4aReader& operator=(const M4aReader&) = delete;

  // Opens the MP4 file on `fd` (read from its start) and decodes up to its first sound, which
  // settles the rate and channels (HE-AAC doubles the rate its header may give). False, with
  // error() saying why, for a damaged file, one without an audio track, or audio in a codec
  // other than AAC and ALAC.
  bool open(int fd);

  int rate() const;
  int channels() const;
  // The frames the container declares (its edit list with the encoder's priming left out), 0 when
  // it declares none. read() gives no more than these.
  int64_t declared_frames() const;
  // "M4A AAC, 44100 Hz, 2 channels", "M4A ALAC, 48000 Hz, 1 channel, 24-bit".
  std::string description() const;
  // The depth to keep (SoundShape's token): "16", "24" or "32" for ALAC, "none" for AAC.
  const char* depth_token() const;
  // The frames one lossy packet decodes to, by which the declared length may be off; 0 for ALAC.
  int64_t lossy_frame_frames() const;

  // Decodes up to `count` frames as interleaved floats (1.0 full scale) into `frames`; returns how
  // many, 0 at the end, -1 on a damaged or cut-short stream (error() says why).
  int64_t read(float* frames, size_t count);

  const std::string& error() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// True when `bytes` (a file's first `size` bytes) start with an MP4 "ftyp" box.
bool looks_like_mp4(const unsigned char* bytes, size_t size);

}  // namespace zelmar
