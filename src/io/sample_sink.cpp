/*
 * Appends a write to a SampleSink, keeping only the part that falls in [keep_from, keep_to) and
 * sending it to the file or to memory at its offset from keep_from.
 */
#include "io/sample_sink.h"

#include <algorithm>
#include <cstring>

#include "io/posix_file.h"

namespace zelmar {

bool write_to_sink(SampleSink& sink, const void* data, size_t size) {
  // This is the overlap of the write with the kept window: with written 40, size 100 and keep_from
  // 44, from is 44 and to is 140, so 96 bytes from data offset 4 are kept.
  const int64_t from = std::max(sink.written, sink.keep_from);
  const int64_t to = std::min(sink.written + static_cast<int64_t>(size), sink.keep_to);
  if (from < to) {
    const auto* kept = static_cast<const unsigned char*>(data) + (from - sink.written);
    const auto count = static_cast<size_t>(to - from);
    if (sink.fd >= 0) {
      if (!write_fully(sink.fd, kept, count)) return false;
    } else {
      const auto at = static_cast<size_t>(from - sink.keep_from);
      if (at > sink.capacity || count > sink.capacity - at) return false;
      // memmove: the library's output may be its input.
      std::memmove(sink.bytes + at, kept, count);
    }
  }
  // The whole size is counted even when nothing is kept, so later offsets stay those of the full
  // output.
  sink.written += static_cast<int64_t>(size);
  return true;
}

}  // namespace zelmar
