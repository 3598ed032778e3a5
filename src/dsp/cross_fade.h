// The block loop's cross-fade of two renderings of the same half block.
#pragma once

#include <cstdint>

#include "simd/kernels.h"

namespace zelmar {

// Blends the previous window's rendering of a half block (`older`, HALF_BLOCK_SAMPLES
// interleaved samples) with the current one's (`newer`) into `blend`: older x (1 - w) + newer x w
// in double precision with w = i / HALF_BLOCK_SAMPLES for sample i, truncated toward zero. The weight rises over
// the interleaved samples, so a frame's right sample weighs one step more than its left one.
// The readable definition (the reference level's kernel).
void cross_fade(const int16_t* older, const int16_t* newer, int16_t* blend);

// The same in 32-bit integers (the portable level's kernel).
void cross_fade_integers(const int16_t* older, const int16_t* newer, int16_t* blend);

// The float path's cross-fade, with the same weights: older x (1 - w) + newer x w in double
// precision, rounded to single precision (the reference and portable levels' kernel).
void cross_fade_floats(const float* older, const float* newer, float* blend);

// The cross-fade of either sample type on the given level's kernels.
inline void cross_fade_samples(const Kernels& kernels, const int16_t* older, const int16_t* newer,
                               int16_t* blend) {
  kernels.cross_fade(older, newer, blend);
}
inline void cross_fade_samples(const Kernels& kernels, const float* older, const float* newer,
                               float* blend) {
  kernels.cross_fade_floats(older, newer, blend);
}

}  // namespace zelmar
