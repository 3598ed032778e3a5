// 16-bit stereo samples into the processors' single-precision channels.
#pragma once

#include <cstdint>

namespace zelmar {

// left[f] = window[2f] x scale and right[f] = window[2f + 1] x scale, each product formed in
// double precision and rounded to single precision, for `frames` stereo frames.
void split_channels(const int16_t* window, float scale, int frames, float* left, float* right);

}  // namespace zelmar
