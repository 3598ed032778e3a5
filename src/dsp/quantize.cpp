#include "dsp/quantize.h"

namespace zelmar {

void dither_to_16_bits(const float* samples, size_t count, Dither& dither, int16_t* out) {
  constexpr double kScale = 32768.0;
  for (size_t i = 0; i < count; ++i) {
    double offset = dither.next();
    if (on_grid(samples[i], kScale)) offset = 0.0;
    out[i] = static_cast<int16_t>(quantize(samples[i], kScale, offset));
  }
}

}  // namespace zelmar
