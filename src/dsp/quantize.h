// Float samples as integers: rounding to a grid of 2^(bits - 1) steps per unit, and the dither
// that goes with it at 16 bits.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace zelmar {

// A value in -1..1 as an integer of `scale` = 2^(bits - 1) steps per unit, `offset` steps (a
// dither's) added first: rounded to nearest, halves away from zero, clipped. Not-a-number counts
// as silence. Adding a half and truncating is that rounding: without an offset exactly (a float
// times a power of two, plus a half, needs far fewer than the 53 bits of a double), with one up
// to the double sum's own rounding.
inline int32_t quantize(float value, double scale, double offset = 0.0) {
  double scaled = static_cast<double>(value) * scale;
  if (std::isnan(scaled)) scaled = 0.0;
  scaled = std::clamp(scaled + offset, -scale, scale - 1.0);
  return static_cast<int32_t>(static_cast<int64_t>(scaled + std::copysign(0.5, scaled)));
}

// True when `value` times `scale` is a whole number: the sample needs no rounding.
inline bool on_grid(float value, double scale) {
  const double scaled = static_cast<double>(value) * scale;
  return std::fabs(scaled) <= scale && scaled == static_cast<double>(static_cast<int64_t>(scaled));
}

// 2^(bits - 1), the scale of quantize for `bits`-bit integers.
inline double integer_scale(int bits) { return std::ldexp(1.0, bits - 1); }

// Triangular (TPDF) dither: the sum of two uniform values, -1..1 steps with the most weight at 0,
// which makes the rounding error's average and power independent of the sound. Its generator
// (xorshift64*) starts from the same seed for every file written, so a run is repeatable.
class Dither {
 public:
  // The next offset, in steps of the integer scale.
  double next() { return uniform() - uniform(); }

 private:
  // 0 <= u < 1 from the top 53 bits of the next number (scaled by a multiplication, which is
  // exact for a power of two and far cheaper than a call to ldexp).
  double uniform() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return static_cast<double>((state_ * 0x2545F4914F6CDD1DULL) >> 11) * 0x1p-53;
  }
  uint64_t state_ = 0x5A454C4D41523244ULL;  // any fixed value other than 0
};

// `count` float samples as 16-bit integers with the dither: each sample takes the generator's
// next offset (a sample already on the grid takes it and drops it) and is rounded by quantize().
void dither_to_16_bits(const float* samples, size_t count, Dither& dither, int16_t* out);

}  // namespace zelmar
