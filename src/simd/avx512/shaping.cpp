// The planned spectral shaping for AVX-512 F/DQ (simd/shape_lanes.h) in 8 double lanes: its
// quotients are the costly part, and a 512-bit division takes no longer than a 256-bit one where
// the divider is that wide.
#include "simd/avx512/avx512.h"

#include "simd/avx512/lanes.h"
#include "simd/shape_lanes.h"

namespace zelmar {

void avx512::shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                            float* low_right) {
  shape_lanes::shape_spectrum<avx512::Avx512>(plan, left, right, low_left, low_right);
}

}  // namespace zelmar
