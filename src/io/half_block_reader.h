// Reading an input half block by half block into a window of two half blocks, the one way both
// the equalizer's survey pass and the block loop read, whether the samples come from an open file
// (the program) or from memory (the library).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmar {

enum class HalfBlockRead {
  full,   // the window's newer half holds the next complete half block
  ended,  // the input ended before a complete half block; what was read is not to be used
  failed  // a read failed with an error
};

// Where a run reads its samples (16-bit or float, as the run's windows hold them): an open file
// from its current position, or samples in memory.
struct SampleSource {
  int fd = -1;                         // the open file, or -1 for memory
  const unsigned char* bytes = nullptr;  // memory: the samples' `byte_count` bytes,
  size_t byte_count = 0;
  size_t position = 0;                 // read up to this byte
  // A file that every byte read from `fd` is also appended to (a decoder's pipe kept for a
  // second pass while the first one reads it), or -1. After a failed write to it, reads fail and
  // `copy_failed` is set.
  int copy_fd = -1;
  bool copy_failed = false;
};

inline SampleSource file_source(int fd) { return {fd, nullptr, 0, 0, -1, false}; }

inline SampleSource memory_source(const int16_t* samples, size_t sample_count) {
  return {-1, reinterpret_cast<const unsigned char*>(samples), sample_count * sizeof(int16_t), 0,
          -1, false};
}

inline SampleSource memory_source(const float* samples, size_t sample_count) {
  return {-1, reinterpret_cast<const unsigned char*>(samples), sample_count * sizeof(float), 0, -1,
          false};
}

// Moves the newer half of `window` (2 x BLOCK_FRAMES samples) into its older half, then reads the
// next BLOCK_FRAMES samples of the source (a half block: HALF_BLOCK_BYTES of 16-bit ones) into the
// newer half.
HalfBlockRead read_next_half_block(SampleSource& source, int16_t* window);
HalfBlockRead read_next_half_block(SampleSource& source, float* window);

// Moves the source to byte `offset` (a whole number of samples) from its start. False when it
// cannot.
bool seek_source(SampleSource& source, int64_t offset);

}  // namespace zelmar
