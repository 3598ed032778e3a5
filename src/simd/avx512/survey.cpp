// The survey's curve smoothing for AVX-512 F/DQ (simd/smooth_lanes.h) in 8 double lanes: its
// quotients are the costly part, and a 512-bit division takes no longer than a 256-bit one where
// the divider is that wide.
#include "simd/avx512/avx512.h"

#include "simd/avx512/lanes.h"
#include "simd/smooth_lanes.h"

namespace zelmar {

bool avx512::smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread,
                          int top, int bottom) {
  return smooth_lanes::smooth_curve<avx512::Avx512, 8>(averaged, eq_curve, frame_count, spread,
                                                       top, bottom);
}

}  // namespace zelmar
