#include "io/half_block_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "dsp/constants.h"
#include "io/posix_file.h"

namespace zelmar {

HalfBlockRead read_next_half_block(SampleSource& source, int16_t* window) {
  std::memcpy(window, window + BLOCK_FRAMES, HALF_BLOCK_BYTES);
  int16_t* newer = window + BLOCK_FRAMES;
  if (source.fd >= 0) {
    const ptrdiff_t got = read_fully(source.fd, newer, HALF_BLOCK_BYTES);
    if (got < 0) return HalfBlockRead::failed;
    if (source.copy_fd >= 0 && got > 0 &&
        !write_fully(source.copy_fd, newer, static_cast<size_t>(got))) {
      source.copy_failed = true;
      return HalfBlockRead::failed;
    }
    return got == HALF_BLOCK_BYTES ? HalfBlockRead::full : HalfBlockRead::ended;
  }
  // As a file's last short read does: what is left lands in the newer half.
  const size_t left = source.sample_count - std::min(source.position, source.sample_count);
  const size_t got = std::min<size_t>(left, BLOCK_FRAMES);
  if (got > 0) std::memcpy(newer, source.samples + source.position, got * sizeof(int16_t));
  source.position += got;
  return got == static_cast<size_t>(BLOCK_FRAMES) ? HalfBlockRead::full : HalfBlockRead::ended;
}

bool seek_source(SampleSource& source, int64_t offset) {
  if (offset < 0) return false;
  if (source.fd >= 0) return seek_file(source.fd, offset, SEEK_SET) == offset;
  source.position = static_cast<size_t>(offset) / sizeof(int16_t);
  return true;
}

}  // namespace zelmar
