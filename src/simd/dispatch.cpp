/*
 * Picks one kernel table for the whole process. can_run asks the CPU about each level, and
 * simd_levels_available keeps the runnable ones in kAllLevels' order, so its last entry is the
 * fastest. choose_level takes that entry, or the level named by ZELMAR_SIMD. simd_level_in_use and
 * active_kernels keep the result in function-local statics, so the choice, and any message about
 * it, happens once, on the first call.
 */
#include "simd/dispatch.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "simd/kernels.h"

namespace zelmar {
namespace {

// Slowest first: choose_level treats back() as the fastest level, so a new level must go in speed
// order.
constexpr SimdLevel kAllLevels[] = {SimdLevel::reference, SimdLevel::portable, SimdLevel::avx2,
                                    SimdLevel::avx512};

// The one CPU check. ZELMAR_SIMD_X86 is defined by CMake exactly when it builds the vector kernels.
bool can_run(SimdLevel level) {
  switch (level) {
    case SimdLevel::reference:
    case SimdLevel::portable:
      return true;
#ifdef ZELMAR_SIMD_X86
    case SimdLevel::avx2:
      return __builtin_cpu_supports("avx2");
    // The avx512 level also needs AVX2, because its table starts as a copy of the AVX2 kernels.
    case SimdLevel::avx512:
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("avx512f") &&
             __builtin_cpu_supports("avx512dq");
#endif
    default:
      return false;
  }
}

SimdLevel choose_level() {
  const std::vector<SimdLevel> available = simd_levels_available();
  // back() always exists, because reference and portable can always run.
  const SimdLevel fastest = available.back();
  const char* wanted = std::getenv("ZELMAR_SIMD");
  if (wanted == nullptr || *wanted == '\0') return fastest;
  for (SimdLevel level : available) {
    if (std::strcmp(wanted, simd_level_name(level)) == 0) return level;
  }
  std::fprintf(stderr, "ZELMAR_SIMD=%s is not available here; using %s\n", wanted,
               simd_level_name(fastest));
  return fastest;
}

}  // namespace

std::vector<SimdLevel> simd_levels_available() {
  std::vector<SimdLevel> levels;
  for (SimdLevel level : kAllLevels) {
    if (can_run(level)) levels.push_back(level);
  }
  return levels;
}

SimdLevel simd_level_in_use() {
  static const SimdLevel chosen = choose_level();
  return chosen;
}

const char* simd_level_name(SimdLevel level) {
  switch (level) {
    case SimdLevel::reference:
      return "reference";
    case SimdLevel::portable:
      return "portable";
    case SimdLevel::avx2:
      return "avx2";
    case SimdLevel::avx512:
      return "avx512";
  }
  return "unknown";
}

const Kernels& kernels_for(SimdLevel level) {
  switch (level) {
#ifdef ZELMAR_SIMD_X86
    case SimdLevel::avx2:
      return kAvx2Kernels;
    case SimdLevel::avx512:
      return kAvx512Kernels;
#endif
    case SimdLevel::reference:
      return kReferenceKernels;
    // This covers portable and, in builds without ZELMAR_SIMD_X86, the vector levels, which fall
    // back to the portable table.
    default:
      return kPortableKernels;
  }
}

const Kernels& active_kernels() {
  static const Kernels& kernels = kernels_for(simd_level_in_use());
  return kernels;
}

}  // namespace zelmar
