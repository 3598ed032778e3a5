#include "dsp/samples.h"

#include "dsp/precision.h"

namespace zelmar {

void split_channels(const int16_t* window, float scale, int frames, float* left, float* right) {
  for (int f = 0; f < frames; ++f) {
    left[f] = to_single(window[2 * f] * wide(scale));
    right[f] = to_single(window[2 * f + 1] * wide(scale));
  }
}

}  // namespace zelmar
