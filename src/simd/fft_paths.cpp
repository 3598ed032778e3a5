// Chooses the real FFT implementation once per process: the fastest vector path the CPU supports
// for n = 8192, unless ZELMAR_FFT_PATH names another; the plain code for every other size.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "dsp/fft/fft.h"
#include "simd/fft_vector_paths.h"

namespace zelmar {
namespace {

// The only size the vector entry points handle. real_fft_with sends every other n to
// real_fft_plain, whatever path was chosen.
constexpr int kVectorPoints = 8192;

// Asks the running CPU, not the compiler. A vector path counts only when it was compiled in
// (ZELMAR_FFT_X86) and the CPU has its instructions. In other builds, avx2 and avx512 reach
// default and give false.
bool cpu_supports(FftPath path) {
  switch (path) {
    case FftPath::plain:
      return true;
#ifdef ZELMAR_FFT_X86
    case FftPath::avx2:
      return __builtin_cpu_supports("avx2");
    case FftPath::avx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512dq");
#endif
    default:
      return false;
  }
}

// available always starts with plain, since cpu_supports(plain) is true, so back() never reads an
// empty vector. An empty variable counts as unset. A name that matches no available path prints a
// warning and falls back to the last entry.
FftPath choose_path() {
  const std::vector<FftPath> available = fft_paths_available();
  const char* wanted = std::getenv("ZELMAR_FFT_PATH");
  if (wanted != nullptr && *wanted != '\0') {
    for (FftPath path : available) {
      if (std::strcmp(wanted, fft_path_name(path)) == 0) return path;
    }
    std::fprintf(stderr, "ZELMAR_FFT_PATH=%s is not available here; using %s\n", wanted,
                 fft_path_name(available.back()));
  }
  return available.back();
}

}  // namespace

std::vector<FftPath> fft_paths_available() {
  std::vector<FftPath> paths;
  for (FftPath path : {FftPath::plain, FftPath::avx2, FftPath::avx512}) {
    if (cpu_supports(path)) paths.push_back(path);
  }
  return paths;
}

FftPath fft_path_in_use() {
  // Function-local static: choose_path runs once, on the first call. Later changes to
  // ZELMAR_FFT_PATH have no effect.
  static const FftPath chosen = choose_path();
  return chosen;
}

const char* fft_path_name(FftPath path) {
  switch (path) {
    case FftPath::avx2:
      return "avx2";
    case FftPath::avx512:
      return "avx512";
    default:
      return "plain";
  }
}

// For example, n = 8192 with avx2 goes to real_fft_8192_avx2, while n = 4096 with avx512 goes to
// real_fft_plain. The cast below keeps path used when the vector branches are compiled out.
void real_fft_with(FftPath path, float* data, int n, int forward) {
#ifdef ZELMAR_FFT_X86
  if (n == kVectorPoints && path == FftPath::avx512) return real_fft_8192_avx512(data, forward);
  if (n == kVectorPoints && path == FftPath::avx2) return real_fft_8192_avx2(data, forward);
#endif
  (void)path;
  real_fft_plain(data, n, forward);
}

void real_fft(float* data, int n, int forward) { real_fft_with(fft_path_in_use(), data, n, forward); }

}  // namespace zelmar
