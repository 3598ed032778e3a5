#include "dsp/cross_fade.h"

#include "dsp/constants.h"
#include "dsp/precision.h"

namespace zelmar {

void cross_fade(const int16_t* older, const int16_t* newer, int16_t* blend) {
  for (int i = 0; i < HALF_BLOCK_SAMPLES; ++i) {
    const double w = static_cast<double>(i) / HALF_BLOCK_SAMPLES;
    blend[i] = static_cast<int16_t>(older[i] * (1.0 - w) + newer[i] * w);
  }
}

// In double precision every term of older x (1 - w) + newer x w is exact (HALF_BLOCK_SAMPLES is a
// power of two), so this integer form, whose division also truncates toward zero, gives the same
// samples.
void cross_fade_integers(const int16_t* older, const int16_t* newer, int16_t* blend) {
  for (int i = 0; i < HALF_BLOCK_SAMPLES; ++i) {
    const int32_t weighted = older[i] * (HALF_BLOCK_SAMPLES - i) + newer[i] * i;
    blend[i] = static_cast<int16_t>(weighted / HALF_BLOCK_SAMPLES);
  }
}

void cross_fade_floats(const float* older, const float* newer, float* blend) {
  for (int i = 0; i < HALF_BLOCK_SAMPLES; ++i) {
    const double w = static_cast<double>(i) / HALF_BLOCK_SAMPLES;
    blend[i] = to_single(wide(older[i]) * (1.0 - w) + wide(newer[i]) * w);
  }
}

}  // namespace zelmar
