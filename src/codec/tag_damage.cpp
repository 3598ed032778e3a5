/*
 * Walks tag bytes by their declared lengths to name damaged pieces: a Vorbis comment block's
 * entries, checked for UTF-8, an "=" and readable pictures; plain ID3v2 frames, checked against
 * the tag's size and for text marked UTF-8 that is not; and FLAC metadata blocks, followed from
 * the stream marker to the Vorbis comment block. A length that runs past its block, tag or file
 * ends the walk, since nothing after it can be located.
 */
#include "codec/tag_damage.h"

#include <taglib/flacpicture.h>
#include <taglib/tbytevector.h>

#include <sys/stat.h>

#include <cstdint>

#include "common/text_escape.h"
#include "io/posix_file.h"

namespace zelmar {
namespace {

// Bytes 01 02 00 00 give 0x201 = 513; the caller checks that four bytes are there.
uint32_t little_endian_32(const std::string& bytes, size_t at) {
  uint32_t value = 0;
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// With 7 bits per byte, as ID3v2's sync-safe sizes are stored, 00 00 02 01 gives 2 * 128 + 1 =
// 257; with 8 it gives 513.
uint32_t big_endian(const std::string& bytes, size_t at, int count, int bits_per_byte) {
  uint32_t value = 0;
  for (int i = 0; i < count; ++i) {
    value = value << bits_per_byte | (static_cast<unsigned char>(bytes[at + i]) &
                                      ((1u << bits_per_byte) - 1));
  }
  return value;
}

bool is_valid_utf8(const std::string& text) { return valid_utf8(text) == text; }

// A comment's name for a message: its field name when that is readable, else its number.
std::string comment_name(const std::string& comment, uint32_t index) {
  // The name is the text before the first "="; without one the comment goes by its 1-based number.
  const size_t equals = comment.find('=');
  const std::string name = equals == std::string::npos ? "" : comment.substr(0, equals);
  if (!name.empty() && is_valid_utf8(name)) return name;
  return "comment " + std::to_string(index + 1);
}

bool is_picture_comment(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 32 : c);
  return upper == "METADATA_BLOCK_PICTURE";
}

}  // namespace

std::vector<std::string> damaged_vorbis_comments(const std::string& block) {
  std::vector<std::string> damaged;
  if (block.size() < 8) return damaged;
  size_t at = 4 + static_cast<size_t>(little_endian_32(block, 0));
  if (at + 4 > block.size()) return {"the Vorbis comment's vendor"};
  const uint32_t count = little_endian_32(block, at);
  at += 4;
  for (uint32_t index = 0; index < count; ++index) {
    // Checked against the bytes left rather than by adding, so a huge length cannot wrap; once one
    // comment overruns, the rest cannot be found.
    if (at + 4 > block.size() || little_endian_32(block, at) > block.size() - at - 4) {
      damaged.push_back("comments from number " + std::to_string(index + 1) + " on");
      break;
    }
    const uint32_t length = little_endian_32(block, at);
    const std::string comment = block.substr(at + 4, length);
    at += 4 + length;
    const std::string name = comment_name(comment, index);
    if (is_picture_comment(name)) {
      // Skips "NAME=": comment_name only returns the picture name when an "=" follows it.
      const std::string base64 = comment.substr(name.size() + 1);
      TagLib::FLAC::Picture picture;
      const TagLib::ByteVector data = TagLib::ByteVector::fromBase64(
          TagLib::ByteVector(base64.data(), static_cast<unsigned int>(base64.size())));
      if (data.isEmpty() || !picture.parse(data)) damaged.push_back("a picture");
    } else if (!is_valid_utf8(comment) || comment.find('=') == std::string::npos) {
      damaged.push_back(name);
    }
  }
  return damaged;
}

std::vector<std::string> damaged_id3v2_frames(const std::string& tag) {
  if (tag.size() < 10) return {};
  const int version = static_cast<unsigned char>(tag[3]);
  const bool extended = (tag[5] & 0x40) != 0;
  // Unsynchronised or extended tags are walked by TagLib alone.
  if (version < 2 || version > 4 || extended || (tag[5] & 0x80) != 0) return {};
  const size_t end = 10 + big_endian(tag, 6, 4, 7);
  if (end > tag.size()) return {"the ID3v2 tag, which claims more bytes than the file holds"};
  // ID3v2.2 frames have a 6-byte header with a 3-byte ID and size; 2.3 and 2.4 have 10 bytes, with
  // a sync-safe size only in 2.4.
  const size_t header = version == 2 ? 6 : 10;
  const size_t id_bytes = version == 2 ? 3 : 4;
  std::vector<std::string> damaged;
  // A zero byte where an ID should be starts the padding.
  for (size_t at = 10; at + header <= end && tag[at] != '\0';) {
    const uint32_t size = version == 2   ? big_endian(tag, at + 3, 3, 8)
                          : version == 4 ? big_endian(tag, at + 4, 4, 7)
                                         : big_endian(tag, at + 4, 4, 8);
    const std::string id = valid_utf8(tag.substr(at, id_bytes));
    // An overrunning frame replaces any earlier findings with this one line.
    if (size > end - at - header) return {"the ID3v2 frames from " + id + " on"};
    // A plain text frame marked UTF-8 (encoding 3) that is not.
    const bool plain = version == 2 || (tag[at + 8] == 0 && tag[at + 9] == 0);
    if (plain && id[0] == 'T' && size > 1 && tag[at + header] == 3 &&
        !is_valid_utf8(tag.substr(at + header + 1, size - 1))) {
      damaged.push_back(id);
    }
    at += header + size;
  }
  return damaged;
}

std::string flac_vorbis_comment(int fd, long start, std::vector<std::string>& damaged) {
  struct stat info {};
  if (fstat(fd, &info) != 0) return "";
  const long long length = info.st_size;
  for (long long at = start + 4;;) {
    unsigned char head[4];
    if (read_fully_at(fd, head, sizeof head, at) != 4) return "";
    // Byte 0 holds the last-block flag in its top bit and the type in the low seven (4 is
    // VORBIS_COMMENT); the size is 24-bit.
    const long long size = head[1] << 16 | head[2] << 8 | head[3];
    if (at + 4 + size > length) {
      damaged.push_back("a FLAC metadata block, which claims more bytes than the file holds");
      return "";
    }
    if ((head[0] & 0x7f) == 4) {
      std::string block(static_cast<size_t>(size), '\0');
      if (read_fully_at(fd, block.data(), block.size(), at + 4) != size) return "";
      return block;
    }
    if ((head[0] & 0x80) != 0) return "";
    at += 4 + size;
  }
}

}  // namespace zelmar
