/*
 * Runs float audio through the program's float path using only memory-backed files.
 * process_float_audio writes the input as a float WAV and has the codec helper decode it to a
 * canonical float file. It copies that sound, after a stretch of leading zeros, into a padded
 * buffer and processes it in place. It then writes the processed stretch out and has the encoder
 * make a float WAV of the input's shape, which is read back into output. Each file and buffer is
 * released once the next stage holds its data, and any failing step returns its status at once.
 */
#include "lib/float_path.h"

#include <sndfile.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "common/status_codes.h"
#include "dsp/constants.h"
#include "codec/audio_convert.h"
#include "io/posix_file.h"
#include "lib/memory_run.h"

namespace zelmar::lib {
namespace {

// A file in memory, gone when closed.
FileHandle memory_file() { return FileHandle(memfd_create("zelmar", MFD_CLOEXEC)); }

struct SoundFileCloser {
  void operator()(SNDFILE* file) const { sf_close(file); }
};
using SoundFilePointer = std::unique_ptr<SNDFILE, SoundFileCloser>;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// Writes the float frames as a float WAV, the way a float file reaches the codec helper.
bool write_float_wav(int fd, const float* input, size_t frames, int channels, int rate) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = channels;
  info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
  // SF_FALSE keeps libsndfile from closing the descriptor, so the FileHandle stays its only owner.
  SoundFilePointer file(sf_open_fd(fd, SFM_WRITE, &info, SF_FALSE));
  if (!file) return false;
  const auto count = static_cast<sf_count_t>(frames);
  return sf_writef_float(file.get(), input, count) == count;
}

bool read_float_wav(int fd, float* output, size_t frames, int channels) {
  // Rewinds first, because the encoder leaves the file offset at the end of what it wrote.
  if (seek_file(fd, 0, SEEK_SET) != 0) return false;
  SF_INFO info{};
  SoundFilePointer file(sf_open_fd(fd, SFM_READ, &info, SF_FALSE));
  // A result whose channel count or length differs from the caller's buffer is refused rather than
  // read short or long.
  if (!file || info.channels != channels || info.frames != static_cast<sf_count_t>(frames)) {
    return false;
  }
  const auto count = static_cast<sf_count_t>(frames);
  return sf_readf_float(file.get(), output, count) == count;
}

}  // namespace

int process_float_audio(const BlockSettings& settings, const LoudnessTarget& loudness, int threads,
                        const float* input, size_t frames, int channels, int rate, float* output) {
  // The helpers' console text goes to /dev/null, so nothing is printed.
  std::unique_ptr<std::FILE, FileCloser> quiet(std::fopen("/dev/null", "w"));
  FileHandle source = memory_file();
  FileHandle canonical = memory_file();
  if (!quiet || !source.is_open() || !canonical.is_open() ||
      !write_float_wav(source.fd(), input, frames, channels, rate)) {
    return EXIT_WRITE_FAILED;
  }
  SoundShape shape;
  const int decoded = decode_to_canonical(source.fd(), "buffer", canonical.fd(),
                                          CanonicalSamples::floats, shape, quiet.get());
  if (decoded != EXIT_OK) return decoded;
  // Drops the source file before the padded buffer is allocated, so both are never held together.
  source = FileHandle();

  const int64_t canonical_bytes = seek_file(canonical.fd(), 0, SEEK_END);
  // For example, a header plus 8 bytes gives 2 float samples, which is one stereo frame.
  if (canonical_bytes < CANONICAL_HEADER_BYTES) return EXIT_INPUT_FAILED;
  const int64_t sound_samples =
      (canonical_bytes - CANONICAL_HEADER_BYTES) / static_cast<int64_t>(sizeof(float));
  std::vector<float> padded;
  try {
    padded.assign(static_cast<size_t>(padded_samples(sound_samples)), 0.0f);
  } catch (const std::bad_alloc&) {
    return EXIT_OUT_OF_MEMORY;
  }
  const auto sound_bytes = static_cast<size_t>(sound_samples) * sizeof(float);
  // The sound goes after BLOCK_FRAMES leading zeros, and the write below takes it back from the
  // same offset.
  if (read_fully_at(canonical.fd(), padded.data() + BLOCK_FRAMES, sound_bytes,
                    CANONICAL_HEADER_BYTES) != static_cast<ptrdiff_t>(sound_bytes)) {
    return EXIT_INPUT_FAILED;
  }
  // Releases the canonical file before processing, leaving padded as the only copy.
  canonical = FileHandle();
  const int processed = run_padded_on_memory(settings, padded.data(), sound_samples, threads);
  if (processed != EXIT_OK) return processed;

  FileHandle sound = memory_file();
  FileHandle encoded = memory_file();
  if (!sound.is_open() || !encoded.is_open() ||
      !write_fully(sound.fd(), padded.data() + BLOCK_FRAMES, sound_bytes)) {
    return EXIT_WRITE_FAILED;
  }
  // Swapping with an empty vector frees padded's memory before encoding, which clear() would not
  // do.
  std::vector<float>().swap(padded);
  EncodeRequest request;
  request.source_fd = sound.fd();
  request.source_offset = 0;
  // The canonical sound is interleaved stereo, so each frame is two samples.
  request.source_frames = sound_samples / 2;
  request.source_type = SampleType::float32;
  request.format = OutputFormat::wav;
  request.target = shape;
  request.target.depth = "float";
  request.loudness = loudness;
  EncodeResult result;
  const int written = encode_from_canonical(request, encoded.fd(), "buffer", result,
                                            quiet.get());
  if (written != EXIT_OK) return written;
  // Output is filled only when the encoded file has exactly the input's frames and channels.
  return read_float_wav(encoded.fd(), output, frames, channels) ? EXIT_OK : EXIT_INPUT_FAILED;
}

}  // namespace zelmar::lib
