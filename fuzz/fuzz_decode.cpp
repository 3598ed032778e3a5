// Fuzzes the decode path: any bytes as an input file, through the container check and, when the
// check finds an audio container to decode, through the tag reader (TagLib, as the encoder reads
// the input's tags) and libsndfile's decoders (FFmpeg's for MP4) and the resampler into a
// canonical WAV. The input is the whole file; nothing else is chosen by it.
//
// A run may refuse the file (exit code -1, as for a damaged file), but must never crash, and a
// decode that succeeds must give a canonical file of exactly 44 bytes plus 4 bytes for each of
// round(frames x 44100 / rate) frames.
//
// The decoding runs in the codec helper's sandbox (codec/sandbox.h), so that a decoder path needing
// a call the sandbox forbids is a finding here rather than a killed helper in a user's run. The
// filter goes on at the first input, once libFuzzer has set up its signal handlers, timers and
// memory-watching thread; it covers this thread, the one that decodes. On top of the helper's
// calls it allows what libFuzzer itself does here between inputs (kFuzzerCalls): reading the
// corpus and writing new inputs and crash files by name, and making the memory files below; and
// it leaves Landlock out, which would refuse those files. A forbidden call traps instead of
// killing, and the handler reports it with its input saved.
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <seccomp.h>
#include <sys/mman.h>
#include <unistd.h>

#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "fuzz_support.h"
#include "codec/audio_convert.h"
#include "codec/carried_tags.h"
#include "codec/container_sniff.h"
#include "codec/sandbox.h"

namespace {

using namespace zelmar_fuzz;

std::FILE* g_quiet = nullptr;

// libFuzzer's own calls between inputs, allowed in this target's sandbox only (see the top).
const int kFuzzerCalls[] = {
    SCMP_SYS(openat),      SCMP_SYS(open),         SCMP_SYS(newfstatat), SCMP_SYS(stat),
    SCMP_SYS(getdents64),  SCMP_SYS(unlink),       SCMP_SYS(unlinkat),   SCMP_SYS(rename),
    SCMP_SYS(memfd_create), SCMP_SYS(ftruncate),   SCMP_SYS(fcntl),      SCMP_SYS(getrusage),
    SCMP_SYS(rt_sigaction), SCMP_SYS(sigaltstack), SCMP_SYS(setitimer),
};

// A call the sandbox forbids: a finding, reported with the call's number. Only async-signal-safe
// calls until abort(), whose handler in libFuzzer saves the input.
void on_forbidden_call(int, siginfo_t* info, void*) {
  char line[96];
  const int length = std::snprintf(line, sizeof line,
                                   "zelmar fuzz finding: system call %d is forbidden in the sandbox\n",
                                   info->si_syscall);
  if (length > 0) (void)!write(STDERR_FILENO, line, static_cast<size_t>(length));
  std::abort();
}

// Enters the sandbox once, at the first input. The sanitizers' symbolizer is started first: it
// is a program of its own, which the sandbox would not let a crash report start.
void enter_sandbox_once() {
  static bool entered = false;
  if (entered) return;
  entered = true;
  char name[256];
  __sanitizer_symbolize_pc(reinterpret_cast<void*>(&enter_sandbox_once), "%f", name, sizeof name);
  struct sigaction action {};
  action.sa_sigaction = on_forbidden_call;
  action.sa_flags = SA_SIGINFO;
  sigaction(SIGSYS, &action, nullptr);
  zelmar::SandboxOptions options;
  options.extra_system_calls = kFuzzerCalls;
  options.breach = zelmar::SandboxBreach::trap;
  options.landlock = false;
  const zelmar::SandboxState state = zelmar::enter_sandbox(options);
  if (!state.filtered) std::fprintf(stderr, "fuzz_decode runs without a sandbox: %s\n", state.problem.c_str());
}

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
  // MP4 as the M4A helper reads it.
  zelmar::use_m4a_codecs({zelmar::make_ffmpeg_m4a_reader, zelmar::make_ffmpeg_m4a_writer});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  enter_sandbox_once();
  const size_t probe = size < zelmar::CONTAINER_PROBE_BYTES ? size : zelmar::CONTAINER_PROBE_BYTES;
  if (zelmar::sniff_container(data, probe).kind != zelmar::ContainerKind::decodable) return 0;
  const int input = memory_file("input", data, size);
  const int output = memory_file("canonical", data, 0);
  // The tags first, as the encoder reads them from the same input.
  const zelmar::CarriedTags tags = zelmar::read_carried_tags(input, "fuzz", g_quiet);
  for (const zelmar::CarriedPicture& picture : tags.pictures) {
    if (picture.bytes.size() > size) fail("a picture larger than its file");
  }
  zelmar::SoundShape shape;
  const int result = zelmar::decode_to_canonical(input, "fuzz", output,
                                                 zelmar::CanonicalSamples::automatic, shape, g_quiet);
  if (result == zelmar::EXIT_OK) {
    if (shape.rate <= 0 || shape.channels < 1 || shape.channels > 2) fail("impossible shape");
    const int64_t frames = (shape.frames * zelmar::CANONICAL_RATE * 2 + shape.rate) /
                           (2 * static_cast<int64_t>(shape.rate));
    unsigned char header[zelmar::CANONICAL_HEADER_BYTES];
    zelmar::SampleType type = zelmar::SampleType::int16;
    if (pread(output, header, sizeof header, 0) != static_cast<ssize_t>(sizeof header) ||
        !zelmar::canonical_sample_type(header, type)) {
      fail("no canonical header");
    }
    const int64_t length = lseek(output, 0, SEEK_END);
    if (length != zelmar::CANONICAL_HEADER_BYTES + 2 * zelmar::sample_bytes(type) * frames) {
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
