#include "report/sound_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace zelmar::report {
namespace {

constexpr int64_t kFrameBytes = 4;
constexpr size_t kPieceFrames = 65536;

// Closes a descriptor when it goes out of scope.
struct Descriptor {
  int fd;
  explicit Descriptor(const std::string& path) : fd(open(path.c_str(), O_RDONLY | O_CLOEXEC)) {}
  ~Descriptor() {
    if (fd >= 0) close(fd);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
};

// Reads exactly `size` bytes at `offset`; false on an error or an early end.
bool read_at(int fd, void* buffer, size_t size, int64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  while (size > 0) {
    const ssize_t got = pread(fd, bytes, size, offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) {
      if (got == 0) errno = 0;
      return false;
    }
    bytes += got;
    size -= static_cast<size_t>(got);
    offset += got;
  }
  return true;
}

uint32_t little_endian32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

std::string error_text() { return errno != 0 ? std::strerror(errno) : "the file ended early"; }

}  // namespace

bool find_sound_region(const std::string& path, SoundRegion& region, std::string& error) {
  Descriptor file(path);
  struct stat status {};
  if (file.fd < 0 || fstat(file.fd, &status) != 0) {
    error = std::strerror(errno);
    return false;
  }
  const int64_t file_size = status.st_size;
  region.path = path;
  region.byte_offset = 0;
  region.byte_count = file_size;
  unsigned char header[12];
  if (file_size >= 12 && read_at(file.fd, header, sizeof header, 0) &&
      (std::memcmp(header, "RIFF", 4) == 0 || std::memcmp(header, "RF64", 4) == 0) &&
      std::memcmp(header + 8, "WAVE", 4) == 0) {
    // Walk the chunks (each padded to an even size) to the first "data" chunk.
    int64_t at = 12;
    unsigned char chunk[8];
    while (at + 8 <= file_size && read_at(file.fd, chunk, sizeof chunk, at)) {
      const int64_t size = little_endian32(chunk + 4);
      if (std::memcmp(chunk, "data", 4) == 0) {
        const int64_t available = file_size - (at + 8);
        const bool unknown = size == 0 || size == 0xFFFFFFFF;
        region.byte_offset = at + 8;
        region.byte_count = unknown ? available : std::min(size, available);
        break;
      }
      at += 8 + size + (size & 1);
    }
  }
  region.byte_count -= region.byte_count % kFrameBytes;
  return true;
}

bool read_sound_frames(const SoundRegion& region, const FrameSink& sink, std::string& error) {
  Descriptor file(region.path);
  if (file.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  std::vector<unsigned char> bytes(kPieceFrames * kFrameBytes);
  std::vector<int16_t> frames(kPieceFrames * 2);
  for (int64_t done = 0; done < region.byte_count;) {
    const size_t piece = static_cast<size_t>(
        std::min<int64_t>(region.byte_count - done, static_cast<int64_t>(bytes.size())));
    if (!read_at(file.fd, bytes.data(), piece, region.byte_offset + done)) {
      error = error_text();
      return false;
    }
    for (size_t i = 0; i < piece / 2; ++i) {
      frames[i] = static_cast<int16_t>(static_cast<uint16_t>(bytes[2 * i] | bytes[2 * i + 1] << 8));
    }
    sink(frames.data(), piece / kFrameBytes);
    done += static_cast<int64_t>(piece);
  }
  return true;
}

}  // namespace zelmar::report
