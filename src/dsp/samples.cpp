/*
 * Converts between the streamed sample types and the processors' single-precision channels.
 * Interleaved stereo windows are split into left and right channels, each product formed in double
 * and rounded once. Processed channels are interleaved back into float output at the 16-bit path's
 * level.
 */
#include "dsp/samples.h"

#include <cmath>

#include "dsp/precision.h"

namespace zelmar {
namespace {

// The 16-bit path writes z x 32767 for full scale 32768.
constexpr double kFloatOutputScale = 32767.0 / 32768.0;

}  // namespace

void split_channels(const int16_t* window, float scale, int frames, float* left, float* right) {
  for (int f = 0; f < frames; ++f) {
    left[f] = to_single(window[2 * f] * wide(scale));
    right[f] = to_single(window[2 * f + 1] * wide(scale));
  }
}

void split_float_channels(const float* window, float scale, int frames, float* left,
                          float* right) {
  for (int f = 0; f < frames; ++f) {
    left[f] = to_single(wide(window[2 * f]) * wide(scale));
    right[f] = to_single(wide(window[2 * f + 1]) * wide(scale));
  }
}

// The NaN test comes first, so not a number becomes silence; any other value passes unclipped, so
// z = 1.0 gives 32767/32768 and z = 2.0 gives twice that.
float to_float_sample(double z) {
  if (std::isnan(z)) return 0.0f;
  return to_single(z * kFloatOutputScale);
}

void interleave_float_samples(const float* left, const float* right, int frames, float* out) {
  for (int j = 0; j < frames; ++j) {
    out[2 * j] = to_float_sample(wide(left[j]));
    out[2 * j + 1] = to_float_sample(wide(right[j]));
  }
}

}  // namespace zelmar
