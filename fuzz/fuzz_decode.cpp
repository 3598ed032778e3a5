// Fuzzes the decode path: any bytes as an input file, through the container check and, when the
// check finds an audio container to decode, through libsndfile's decoders and the resampler into a
// canonical WAV. The input is the whole file; nothing else is chosen by it.
//
// A run may refuse the file (exit code -1, as for a damaged file), but must never crash, and a
// decode that succeeds must give a canonical file of exactly 44 bytes plus 4 bytes for each of
// round(frames x 44100 / rate) frames.
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_support.h"
#include "io/audio_convert.h"
#include "io/container_sniff.h"

namespace {

using namespace zelmar_fuzz;

std::FILE* g_quiet = nullptr;

// A file in memory holding `size` bytes of `data`, positioned at its start.
int memory_file(const char* name, const uint8_t* data, size_t size) {
  const int fd = memfd_create(name, MFD_CLOEXEC);
  if (fd < 0) fail("memfd_create failed");
  for (size_t done = 0; done < size;) {
    const ssize_t put = write(fd, data + done, size - done);
    if (put <= 0) fail("writing the input failed");
    done += static_cast<size_t>(put);
  }
  lseek(fd, 0, SEEK_SET);
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The decoder's own lines (refusals of damaged files) are expected; only findings are reported.
  g_quiet = std::fopen("/dev/null", "w");
  if (g_quiet == nullptr) fail("cannot open /dev/null");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const size_t probe = size < zelmar::CONTAINER_PROBE_BYTES ? size : zelmar::CONTAINER_PROBE_BYTES;
  if (zelmar::sniff_container(data, probe).kind != zelmar::ContainerKind::decodable) return 0;
  const int input = memory_file("input", data, size);
  const int output = memory_file("canonical", data, 0);
  zelmar::SoundShape shape;
  const int result = zelmar::decode_to_canonical(input, "fuzz", output, shape, g_quiet);
  if (result == zelmar::EXIT_OK) {
    if (shape.rate <= 0 || shape.channels < 1 || shape.channels > 2) fail("impossible shape");
    const int64_t frames = (shape.frames * zelmar::CANONICAL_RATE * 2 + shape.rate) /
                           (2 * static_cast<int64_t>(shape.rate));
    const int64_t length = lseek(output, 0, SEEK_END);
    if (length != zelmar::CANONICAL_HEADER_BYTES + 4 * frames) {
      fail("canonical length " + std::to_string(length) + " for " + std::to_string(shape.frames) +
           " frames at " + std::to_string(shape.rate) + " Hz");
    }
  } else if (result != zelmar::EXIT_INPUT_FAILED) {
    fail("decode gave " + std::to_string(result));
  }
  close(input);
  close(output);
  return 0;
}
