#include "io/sample_sink.h"

#include <cstring>

#include "io/posix_file.h"

namespace zelmar {

bool write_to_sink(SampleSink& sink, const void* data, size_t size) {
  if (sink.fd >= 0) {
    if (!write_fully(sink.fd, data, size)) return false;
  } else {
    const auto at = static_cast<size_t>(sink.written);
    if (at > sink.capacity || size > sink.capacity - at) return false;
    // memmove: the library's output may be its input, and a blend may come from the same memory.
    if (size > 0) std::memmove(sink.bytes + at, data, size);
  }
  sink.written += static_cast<int64_t>(size);
  return true;
}

}  // namespace zelmar
