// The one choice of code path for the whole program. Every module that has more than one
// implementation (the transform, the block processor, the cross-fade, the survey) asks the kernel
// table of the level in use (kernels.h) and never tests the CPU or the level itself.
//
// The level is chosen once per process: the fastest one this build and this CPU can run, unless
// the environment variable ZELMAR_SIMD names another ("reference", "portable", "avx2",
// "avx512"); a name that is unknown or not available here is reported in one line on standard
// error and the fastest level is used. Whether vector code is built at all is up to CMake
// (ZELMAR_PORTABLE builds only the plain levels). Every level gives the same bits.
#pragma once

#include <vector>

namespace zelmar {

enum class SimdLevel {
  reference,  // the readable definition: the step functions and the radix-2 transform
  portable,   // the table-driven plain C++ code (no intrinsics), for any CPU and any compiler
  avx2,       // AVX2 kernels (4 doubles per vector) for the transform, block processor and survey
  avx512,     // AVX-512 F/DQ transform; the AVX2 kernels for the rest
};

struct Kernels;

// The levels this build and this CPU can run, slowest first: reference and portable always.
std::vector<SimdLevel> simd_levels_available();

// The level the program runs (chosen on the first call, see above).
SimdLevel simd_level_in_use();

// Lower-case name of a level, as ZELMAR_SIMD takes it.
const char* simd_level_name(SimdLevel level);

// The kernel table of a level, which must be one of simd_levels_available().
const Kernels& kernels_for(SimdLevel level);

// The kernel table of simd_level_in_use().
const Kernels& active_kernels();

}  // namespace zelmar
