#include "io/half_block_reader.h"

#include <cstring>

#include "dsp/constants.h"
#include "io/posix_file.h"

namespace zelmar {

HalfBlockRead read_next_half_block(int fd, int16_t* window) {
  std::memcpy(window, window + BLOCK_FRAMES, HALF_BLOCK_BYTES);
  const ptrdiff_t got = read_fully(fd, window + BLOCK_FRAMES, HALF_BLOCK_BYTES);
  if (got < 0) return HalfBlockRead::failed;
  return got == HALF_BLOCK_BYTES ? HalfBlockRead::full : HalfBlockRead::ended;
}

}  // namespace zelmar
