// Recognising an audio container from a file's first bytes, without any codec library: this
// decides whether a run takes the exact path (the file's bytes are the samples) or is decoded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace zelmar {

// How many leading bytes of a file are looked at: room for a header with a few metadata chunks
// before the format description, and for two MPEG audio frames.
constexpr size_t CONTAINER_PROBE_BYTES = 8192;

enum class ContainerKind {
  unrecognised,  // no complete audio header: the bytes are processed as 16-bit stereo samples
  exact_wav,     // RIFF/WAVE with 16-bit integer PCM, 2 channels, 44,100 Hz (also extensible)
  decodable,     // an audio container the codec helper reads (WAV of another kind, FLAC, MP3, MP4...)
  unreadable,    // an audio or video container that cannot be read (ASF/WMA, Matroska)
};

struct ContainerGuess {
  ContainerKind kind = ContainerKind::unrecognised;
  const char* name = "";  // a reader's name for the container ("WAV", "FLAC", "MP4/M4A"...)
};

// An MP4 file (read by the M4A helper).
constexpr const char* MP4_CONTAINER_NAME = "MP4/M4A";
inline bool is_mp4_container(const ContainerGuess& guess) {
  return guess.kind == ContainerKind::decodable && std::strcmp(guess.name, MP4_CONTAINER_NAME) == 0;
}

// Looks at the first `size` bytes of a file. A container counts as recognised only when its
// header is complete within the bytes: RIFF/RF64/W64 WAVE with a whole "fmt " chunk, AIFF/AIFC
// with a whole "COMM" chunk, FLAC with its stream information block, the first page of an Ogg
// stream, an ID3v2 tag, two consecutive MPEG audio frame headers, a CAF or AU header. A header
// cut short or garbage gives `unrecognised`. Never reads outside `bytes[0 .. size)`.
ContainerGuess sniff_container(const unsigned char* bytes, size_t size);

// True when the file name ends in ".raw" or ".pcm" (any case): such an input is headerless sample
// data, never decoded, whatever its first bytes look like.
bool is_headerless_name(const char* path);

// Where the samples of a file taken by the exact path lie: for RIFF/WAVE the "data" chunk's body
// (cut to the file's end), otherwise the whole file. `bytes` is a multiple of 4 (whole frames).
struct SampleRange {
  int64_t offset = 0;
  int64_t bytes = 0;
};

// Walks the RIFF chunks of the open file `fd` (`length` bytes long) with positioned reads to find
// the "data" chunk; falls back to the whole file when there is none. Does not move the file
// position.
SampleRange find_wav_samples(int fd, int64_t length);

}  // namespace zelmar
