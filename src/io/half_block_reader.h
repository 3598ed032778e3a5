// Reading an input half block by half block into a window of two half blocks, the one way both
// the equalizer's survey pass and the block loop read a file.
#pragma once

#include <cstdint>

namespace zelmar {

enum class HalfBlockRead {
  full,   // the window's newer half holds the next complete half block
  ended,  // the file ended before a complete half block; what was read is not to be used
  failed  // a read failed with an error
};

// Moves the newer half of `window` (2 x BLOCK_FRAMES samples) into its older half, then reads the
// next HALF_BLOCK_BYTES of the open file `fd` into the newer half.
HalfBlockRead read_next_half_block(int fd, int16_t* window);

}  // namespace zelmar
