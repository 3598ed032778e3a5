#include "codec/container_sniff.h"

#include <cstring>
#include <strings.h>

#include "codec/codec_protocol.h"
#include "io/posix_file.h"

namespace zelmar {
namespace {

constexpr size_t kRiffHeaderBytes = 12;        // "RIFF", size, "WAVE"
constexpr size_t kChunkHeaderBytes = 8;        // id, size
constexpr size_t kBasicFormatBytes = 16;       // tag, channels, rate, byte rate, block align, bits
constexpr size_t kExtensibleFormatBytes = 40;  // the above, extension size, valid bits, mask, GUID
constexpr size_t kSubformatOffset = 24;
constexpr size_t kAiffCommonBytes = 18;        // channels, frames, bits, 80-bit rate

constexpr uint16_t kFormatPcm = 0x0001;
constexpr uint16_t kFormatExtensible = 0xFFFE;

// Bytes 2..15 of every subformat GUID that carries a plain format tag in bytes 0..1.
constexpr unsigned char kSubformatGuidTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                  0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
// Sony Wave64: the "riff" and "wave" GUIDs that open the file.
constexpr unsigned char kW64Riff[16] = {0x72, 0x69, 0x66, 0x66, 0x2E, 0x91, 0xCF, 0x11,
                                        0xA5, 0xD6, 0x28, 0xDB, 0x04, 0xC1, 0x00, 0x00};
constexpr unsigned char kW64Wave[16] = {0x77, 0x61, 0x76, 0x65, 0xF3, 0xAC, 0xD3, 0x11,
                                        0x8C, 0xD1, 0x00, 0xC0, 0x4F, 0x8E, 0xDB, 0x8A};
// The ASF header object's GUID (WMA, WMV).
constexpr unsigned char kAsfHeader[16] = {0x30, 0x26, 0xB2, 0x75, 0x8E, 0x66, 0xCF, 0x11,
                                          0xA6, 0xD9, 0x00, 0xAA, 0x00, 0x62, 0xCE, 0x6C};
constexpr unsigned char kEbmlMagic[4] = {0x1A, 0x45, 0xDF, 0xA3};

uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

uint32_t be32(const unsigned char* p) {
  return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
         (static_cast<uint32_t>(p[2]) << 8) | static_cast<uint32_t>(p[3]);
}

bool starts_with(const unsigned char* bytes, size_t size, const void* magic, size_t length,
                 size_t at = 0) {
  return size >= at + length && std::memcmp(bytes + at, magic, length) == 0;
}

// Walks the chunks that follow a 12-byte form header and returns the offset of the body of the
// first chunk named `id` when that chunk holds at least `min_body` bytes and lies whole within the
// bytes, or 0 otherwise. Chunk sizes are little- or big-endian; bodies are padded to even length.
// Offsets are 64-bit so that no chunk size can wrap them around; every step moves forward.
size_t find_chunk(const unsigned char* bytes, size_t size, const char* id, size_t min_body,
                  bool big_endian) {
  uint64_t offset = kRiffHeaderBytes;
  while (offset + kChunkHeaderBytes <= size) {
    const unsigned char* chunk = bytes + offset;
    const uint32_t chunk_size = big_endian ? be32(chunk + 4) : le32(chunk + 4);
    const uint64_t body = offset + kChunkHeaderBytes;
    if (std::memcmp(chunk, id, 4) == 0) {
      if (chunk_size < min_body || body + chunk_size > size) return 0;
      return static_cast<size_t>(body);
    }
    offset = body + chunk_size + (chunk_size & 1u);
  }
  return 0;
}

// True when a "fmt " chunk body describes 16-bit integer PCM, 2 channels, 44,100 Hz; an
// extensible format counts as its subformat when it carries a standard subformat GUID.
bool is_exact_format(const unsigned char* body, size_t available) {
  uint16_t tag = le16(body);
  const uint32_t chunk_size = le32(body - 4);
  if (tag == kFormatExtensible && chunk_size >= kExtensibleFormatBytes &&
      available >= kExtensibleFormatBytes) {
    const unsigned char* guid = body + kSubformatOffset;
    if (std::memcmp(guid + 2, kSubformatGuidTail, sizeof kSubformatGuidTail) == 0) tag = le16(guid);
  }
  return tag == kFormatPcm && le16(body + 2) == 2 && le32(body + 4) == CANONICAL_RATE &&
         le16(body + 14) == 16;
}

ContainerGuess sniff_riff(const unsigned char* bytes, size_t size) {
  const bool rf64 = std::memcmp(bytes, "RF64", 4) == 0;
  const size_t format = find_chunk(bytes, size, "fmt ", kBasicFormatBytes, false);
  if (format == 0) return {};
  if (rf64) return {ContainerKind::decodable, "RF64"};
  if (is_exact_format(bytes + format, size - format)) return {ContainerKind::exact_wav, "WAV"};
  return {ContainerKind::decodable, "WAV"};
}

ContainerGuess sniff_aiff(const unsigned char* bytes, size_t size) {
  if (find_chunk(bytes, size, "COMM", kAiffCommonBytes, true) == 0) return {};
  return {ContainerKind::decodable, bytes[11] == 'C' ? "AIFC" : "AIFF"};
}

// FLAC: the marker, then the stream information block (type 0, 34 bytes) complete.
ContainerGuess sniff_flac(const unsigned char* bytes, size_t size) {
  constexpr size_t kStreamInfoEnd = 4 + 4 + 34;
  if (size < kStreamInfoEnd || (bytes[4] & 0x7F) != 0) return {};
  if (((bytes[5] << 16) | (bytes[6] << 8) | bytes[7]) != 34) return {};
  return {ContainerKind::decodable, "FLAC"};
}

// Ogg: the first page of a stream (version 0, beginning-of-stream flag) and the start of its
// first packet, which names the codec.
ContainerGuess sniff_ogg(const unsigned char* bytes, size_t size) {
  constexpr size_t kPageHeaderBytes = 27;
  if (size < kPageHeaderBytes || bytes[4] != 0 || (bytes[5] & 0x02) == 0) return {};
  const size_t packet = kPageHeaderBytes + bytes[26];
  if (starts_with(bytes, size, "\x01vorbis", 7, packet)) return {ContainerKind::decodable, "Ogg Vorbis"};
  if (starts_with(bytes, size, "OpusHead", 8, packet)) return {ContainerKind::decodable, "Ogg Opus"};
  if (starts_with(bytes, size, "\x7F" "FLAC", 5, packet)) return {ContainerKind::decodable, "Ogg FLAC"};
  if (size < packet + 8) return {};
  return {ContainerKind::unreadable, "Ogg (not Vorbis, Opus or FLAC)"};
}

// The fields of an MPEG audio frame header that must agree from frame to frame, and its length.
struct MpegFrame {
  unsigned version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  unsigned layer = 0;    // 1 layer III, 2 layer II, 3 layer I
  unsigned rate_index = 0;
  size_t length = 0;     // bytes, header included; 0 for a header that is not valid
};

MpegFrame read_mpeg_frame(const unsigned char* p) {
  static constexpr unsigned kKbps[2][3][15] = {
      // MPEG-1: layer III, II, I
      {{0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
       {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448}},
      // MPEG-2 and 2.5: layer III, II, I
      {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
       {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256}}};
  static constexpr unsigned kRates[4][3] = {
      {11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  MpegFrame frame;
  if (p[0] != 0xFF || (p[1] & 0xE0) != 0xE0) return frame;
  frame.version = (p[1] >> 3) & 3u;
  frame.layer = (p[1] >> 1) & 3u;
  const unsigned bitrate_index = p[2] >> 4;
  frame.rate_index = (p[2] >> 2) & 3u;
  const unsigned padding = (p[2] >> 1) & 1u;
  if (frame.version == 1 || frame.layer == 0 || bitrate_index == 0 || bitrate_index == 15 ||
      frame.rate_index == 3) {
    return frame;
  }
  const unsigned bitrate = 1000 * kKbps[frame.version == 3 ? 0 : 1][frame.layer - 1][bitrate_index];
  const unsigned rate = kRates[frame.version][frame.rate_index];
  if (frame.layer == 3) {
    frame.length = (12 * bitrate / rate + padding) * 4;
  } else {
    const unsigned factor = (frame.layer == 1 && frame.version != 3) ? 72 : 144;
    frame.length = factor * bitrate / rate + padding;
  }
  return frame;
}

// Two consecutive frame headers of the same kind at the very start.
ContainerGuess sniff_mpeg(const unsigned char* bytes, size_t size) {
  if (size < 4) return {};
  const MpegFrame first = read_mpeg_frame(bytes);
  if (first.length < 4 || first.length + 4 > size) return {};
  const MpegFrame second = read_mpeg_frame(bytes + first.length);
  if (second.length == 0 || second.version != first.version || second.layer != first.layer ||
      second.rate_index != first.rate_index) {
    return {};
  }
  return {ContainerKind::decodable, first.layer == 1 ? "MP3" : "MPEG audio"};
}

// An ID3v2 tag header: version 2 to 4 and a size of four 7-bit bytes.
bool is_id3_tag(const unsigned char* bytes, size_t size) {
  if (size < 10 || std::memcmp(bytes, "ID3", 3) != 0) return false;
  if (bytes[3] < 2 || bytes[3] > 4 || bytes[4] == 0xFF) return false;
  return ((bytes[6] | bytes[7] | bytes[8] | bytes[9]) & 0x80) == 0;
}

// Sun/NeXT AU: header of at least 24 bytes and a known sample encoding.
bool is_au_header(const unsigned char* bytes, size_t size) {
  if (size < 24 || std::memcmp(bytes, ".snd", 4) != 0 || be32(bytes + 4) < 24) return false;
  const uint32_t encoding = be32(bytes + 12);
  return ((encoding >= 1 && encoding <= 7) || (encoding >= 23 && encoding <= 27)) &&
         be32(bytes + 16) != 0 && be32(bytes + 20) != 0;
}

// Apple CAF: version 1, then the audio description chunk.
bool is_caf_header(const unsigned char* bytes, size_t size) {
  return size >= 52 && std::memcmp(bytes, "caff", 4) == 0 && bytes[4] == 0 && bytes[5] == 1 &&
         std::memcmp(bytes + 8, "desc", 4) == 0;
}

bool ends_with_ignoring_case(const char* text, const char* tail) {
  const size_t text_length = std::strlen(text);
  const size_t tail_length = std::strlen(tail);
  return text_length >= tail_length && strcasecmp(text + text_length - tail_length, tail) == 0;
}

}  // namespace

ContainerGuess sniff_container(const unsigned char* bytes, size_t size) {
  const bool riff_form = starts_with(bytes, size, "RIFF", 4) || starts_with(bytes, size, "RF64", 4);
  if (riff_form && starts_with(bytes, size, "WAVE", 4, 8)) return sniff_riff(bytes, size);
  if (starts_with(bytes, size, "FORM", 4) &&
      (starts_with(bytes, size, "AIFF", 4, 8) || starts_with(bytes, size, "AIFC", 4, 8))) {
    return sniff_aiff(bytes, size);
  }
  if (starts_with(bytes, size, kW64Riff, 16) && starts_with(bytes, size, kW64Wave, 16, 24)) {
    return {ContainerKind::decodable, "W64"};
  }
  if (starts_with(bytes, size, "fLaC", 4)) return sniff_flac(bytes, size);
  if (starts_with(bytes, size, "OggS", 4)) return sniff_ogg(bytes, size);
  if (is_id3_tag(bytes, size)) return {ContainerKind::decodable, "MP3"};
  if (is_caf_header(bytes, size)) return {ContainerKind::decodable, "CAF"};
  if (is_au_header(bytes, size)) return {ContainerKind::decodable, "AU"};
  if (starts_with(bytes, size, "ftyp", 4, 4)) return {ContainerKind::decodable, MP4_CONTAINER_NAME};
  if (starts_with(bytes, size, kAsfHeader, 16)) return {ContainerKind::unreadable, "ASF/WMA"};
  if (starts_with(bytes, size, kEbmlMagic, 4)) return {ContainerKind::unreadable, "Matroska/WebM"};
  return sniff_mpeg(bytes, size);
}

bool is_headerless_name(const char* path) {
  return ends_with_ignoring_case(path, ".raw") || ends_with_ignoring_case(path, ".pcm");
}

SampleRange find_wav_samples(int fd, int64_t length) {
  // A bound on the walk for files made of a great many tiny chunks; real headers have a handful.
  constexpr int kMostChunks = 4096;
  const SampleRange whole{0, length - length % 4};
  int64_t offset = static_cast<int64_t>(kRiffHeaderBytes);
  for (int step = 0; step < kMostChunks && offset + 8 <= length; ++step) {
    unsigned char header[kChunkHeaderBytes];
    if (read_fully_at(fd, header, sizeof header, offset) != static_cast<ptrdiff_t>(sizeof header)) {
      return whole;
    }
    const int64_t chunk_size = le32(header + 4);
    const int64_t body = offset + static_cast<int64_t>(kChunkHeaderBytes);
    if (std::memcmp(header, "data", 4) == 0) {
      const int64_t bytes = chunk_size < length - body ? chunk_size : length - body;
      return {body, bytes - bytes % 4};
    }
    offset = body + chunk_size + (chunk_size & 1);
  }
  return whole;
}

}  // namespace zelmar
