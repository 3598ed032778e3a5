/*
 * Slides a two-half window forward one half block per call, filling the newer half from a file
 * descriptor or from memory, and optionally copying each file read into a second descriptor. Both
 * typed overloads reduce to one byte-level routine.
 */
#include "io/half_block_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dsp/constants.h"
#include "io/posix_file.h"

namespace zelmar {

namespace {

// read_next_half_block on a window of two halves of `half_bytes` bytes each.
HalfBlockRead read_half_block_bytes(SampleSource& source, unsigned char* window,
                                    size_t half_bytes) {
  // The newer half moves into the older first, so the window keeps the previous half block even
  // when the read below fails or ends short.
  std::memcpy(window, window + half_bytes, half_bytes);
  unsigned char* newer = window + half_bytes;
  if (source.fd >= 0) {
    const ptrdiff_t got = read_fully(source.fd, newer, half_bytes);
    if (got < 0) return HalfBlockRead::failed;
    // Only the bytes actually read are copied; a failed copy write is reported as a failed read.
    if (source.copy_fd >= 0 && got > 0 &&
        !write_fully(source.copy_fd, newer, static_cast<size_t>(got))) {
      source.copy_failed = true;
      return HalfBlockRead::failed;
    }
    return got == static_cast<ptrdiff_t>(half_bytes) ? HalfBlockRead::full : HalfBlockRead::ended;
  }
  // As a file's last short read does: what is left lands in the newer half.
  const size_t left = source.byte_count - std::min(source.position, source.byte_count);
  const size_t got = std::min(left, half_bytes);
  if (got > 0) std::memcpy(newer, source.bytes + source.position, got);
  source.position += got;
  return got == half_bytes ? HalfBlockRead::full : HalfBlockRead::ended;
}

}  // namespace

HalfBlockRead read_next_half_block(SampleSource& source, int16_t* window) {
  return read_half_block_bytes(source, reinterpret_cast<unsigned char*>(window),
                               HALF_BLOCK_SAMPLES * sizeof(int16_t));
}

HalfBlockRead read_next_half_block(SampleSource& source, float* window) {
  return read_half_block_bytes(source, reinterpret_cast<unsigned char*>(window),
                               HALF_BLOCK_SAMPLES * sizeof(float));
}

bool seek_source(SampleSource& source, int64_t offset) {
  if (offset < 0) return false;
  if (source.fd >= 0) return seek_file(source.fd, offset, SEEK_SET) == offset;
  source.position = static_cast<size_t>(offset);
  return true;
}

}  // namespace zelmar
