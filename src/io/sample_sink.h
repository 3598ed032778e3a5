// Where a run writes its output: an open file from its current position, or memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelmar {

struct SampleSink {
  int fd = -1;                      // the open file, or -1 for memory
  unsigned char* bytes = nullptr;   // memory: room for `capacity` bytes
  size_t capacity = 0;
  int64_t written = 0;              // bytes written so far
  // Only the bytes from `keep_from` to `keep_to` of the output are put in place (memory receives
  // byte `keep_from` first); the others are counted as written and dropped (an encoder reading a
  // pipe, or the loudness stage, needs only the sound).
  int64_t keep_from = 0;
  int64_t keep_to = INT64_MAX;
};

inline SampleSink file_sink(int fd) { return {fd, nullptr, 0, 0}; }

inline SampleSink memory_sink(int16_t* samples, size_t sample_count) {
  return {-1, reinterpret_cast<unsigned char*>(samples), sample_count * sizeof(int16_t), 0};
}

inline SampleSink memory_sink(float* samples, size_t sample_count) {
  return {-1, reinterpret_cast<unsigned char*>(samples), sample_count * sizeof(float), 0};
}

// Writes `size` bytes after those written so far (the part of them to keep). False when the file
// refuses them (errno tells why) or memory has no room for them (then nothing is written).
bool write_to_sink(SampleSink& sink, const void* data, size_t size);

}  // namespace zelmar
