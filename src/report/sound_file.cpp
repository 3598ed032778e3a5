/*
 * Reads a byte range of a sound file and hands it on as float frames. RegionFile either borrows
 * the region's descriptor or opens the file by path. `read_at` fills a buffer with `pread`,
 * retrying until it is full or the file ends. `read_sound_frames` walks the range in pieces of
 * kPieceFrames frames, decodes little-endian 16-bit or float samples into floats and passes only
 * whole frames to the sink, in file order.
 */
#include "report/sound_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include "dsp/samples.h"

namespace zelmar::report {
namespace {

constexpr size_t kPieceFrames = 65536;

// The region's file, open for reading: its own descriptor, or the file opened by name and closed
// when this goes out of scope.
class RegionFile {
 public:
  // A descriptor in the region is borrowed and never closed. Only a file opened here by path is
  // closed, and if that open fails `fd_` is -1 and nothing is closed.
  explicit RegionFile(const SoundRegion& region)
      : fd_(region.fd >= 0 ? region.fd : open(region.path.c_str(), O_RDONLY | O_CLOEXEC)),
        owned_(region.fd < 0) {}
  ~RegionFile() {
    if (owned_ && fd_ >= 0) close(fd_);
  }
  // Copying is deleted so that an owned descriptor is closed exactly once.
  RegionFile(const RegionFile&) = delete;
  RegionFile& operator=(const RegionFile&) = delete;
  int fd() const { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// Reads up to `size` bytes at `offset`, fewer only where the file ends; -1 on a read error.
ssize_t read_at(int fd, void* buffer, size_t size, int64_t offset) {
  auto* bytes = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  // `pread` leaves the descriptor's file position alone, so a borrowed descriptor is not moved. An
  // interrupted call is retried, and a return of 0 means end of file, which ends the loop with a
  // short count.
  while (done < size) {
    const ssize_t got = pread(fd, bytes + done, size - done, offset + static_cast<int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return -1;
    if (got == 0) break;
    done += static_cast<size_t>(got);
  }
  return static_cast<ssize_t>(done);
}

}  // namespace

bool read_sound_frames(const SoundRegion& region, const FrameSink& sink, std::string& error) {
  const RegionFile file(region);
  if (file.fd() < 0) {
    error = std::strerror(errno);
    return false;
  }
  const int64_t byte_count = region.byte_count;
  // A float sample is four bytes and a 16-bit one two. Stereo 16-bit therefore reads 4 bytes a
  // frame, or 262,144 bytes per full piece.
  const size_t sample_bytes = region.float_samples ? sizeof(float) : sizeof(int16_t);
  const size_t frame_bytes = sample_bytes * static_cast<size_t>(region.channels);
  std::vector<unsigned char> bytes(kPieceFrames * frame_bytes);
  std::vector<float> frames(kPieceFrames * static_cast<size_t>(region.channels));
  for (int64_t done = 0; done < byte_count;) {
    const size_t wanted = static_cast<size_t>(
        std::min<int64_t>(byte_count - done, static_cast<int64_t>(bytes.size())));
    const ssize_t got = read_at(file.fd(), bytes.data(), wanted, region.byte_offset + done);
    if (got < 0) {
      error = std::strerror(errno);
      return false;
    }
    // Bytes past the last whole frame are dropped, not carried into the next piece. For example,
    // with stereo 16-bit, 10 bytes give 8 bytes, which is two frames.
    const size_t piece = static_cast<size_t>(got) - static_cast<size_t>(got) % frame_bytes;
    for (size_t i = 0; i < piece / sample_bytes; ++i) {
      const unsigned char* at = bytes.data() + i * sample_bytes;
      if (region.float_samples) {
        // The bytes are assembled little-endian explicitly, so the result does not depend on the
        // host's byte order.
        const uint32_t bits = static_cast<uint32_t>(at[0]) | static_cast<uint32_t>(at[1]) << 8 |
                              static_cast<uint32_t>(at[2]) << 16 | static_cast<uint32_t>(at[3]) << 24;
        std::memcpy(&frames[i], &bits, sizeof bits);
      } else {
        // Going through uint16 makes the two bytes the sample's two's-complement bit pattern
        // before it becomes signed.
        const auto sample = static_cast<int16_t>(static_cast<uint16_t>(at[0] | at[1] << 8));
        frames[i] = sample16_to_float(sample);
      }
    }
    if (piece > 0) sink(frames.data(), piece / frame_bytes);
    if (static_cast<size_t>(got) < wanted) break;  // the file ended early
    done += got;
  }
  return true;
}

}  // namespace zelmar::report
