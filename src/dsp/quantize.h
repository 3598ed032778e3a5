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
  Dither() = default;
  // A generator at `state`, as state() gave it: for kernels that run copies in vector lanes.
  explicit Dither(uint64_t state) : state_(state) {}
  uint64_t state() const { return state_; }

  // The next offset, in steps of the integer scale: the first number drawn minus the second.
  double next() {
    const double first = uniform();
    return first - uniform();
  }

  // The same offset as next(), one conversion cheaper: the two numbers' 53-bit integers are
  // subtracted first, exactly, as the difference of the two exact uniform values is exact too.
  double next_by_difference() {
    const int64_t first = top_53_bits();
    return static_cast<double>(first - top_53_bits()) * 0x1p-53;
  }

  // Moves on by `offsets` offsets (two numbers each), as that many calls of next() would, in
  // time that grows with the number's bits alone.
  void skip(uint64_t offsets);

  // Two generators are equal when they give the same offsets from here on.
  friend bool operator==(const Dither&, const Dither&) = default;

 private:
  // The generator's step (xorshift64): linear over GF(2), which is what lets skip() jump.
  static uint64_t step(uint64_t state) {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state;
  }
  // The top 53 bits of the next number.
  int64_t top_53_bits() {
    state_ = step(state_);
    return static_cast<int64_t>((state_ * 0x2545F4914F6CDD1DULL) >> 11);
  }
  // 0 <= u < 1 from the top 53 bits (scaled by a multiplication, which is exact for a power of
  // two and far cheaper than a call to ldexp).
  double uniform() { return static_cast<double>(top_53_bits()) * 0x1p-53; }
  uint64_t state_ = 0x5A454C4D41523244ULL;  // any fixed value other than 0
};

// `count` float samples as 16-bit integers with the dither: each sample takes the generator's
// next offset (a sample already on the grid takes it and drops it) and is rounded by quantize().
// `dither` ends where `count` calls of its next() would leave it. The samples are taken in a few
// long stretches side by side, each with its own copy of the generator moved on to the stretch's
// start, which gives the same integers as dither_to_16_bits_one_by_one in less time.
void dither_to_16_bits(const float* samples, size_t count, Dither& dither, int16_t* out);

// The same integers left-aligned in 32 bits (value << 16), as the codec helper hands them on.
void dither_to_16_bits(const float* samples, size_t count, Dither& dither, int32_t* out);

// The copies of a generator dither_to_16_bits runs side by side, and the offsets they draw into
// rows of `stride`: `count` offsets of lanes[l] into offsets[l * stride ...], each copy moved on
// by `count`; in the kernel table (simd/kernels.h) with vector versions beside it.
constexpr size_t kDitherLanes = 8;
void draw_dither_offsets(Dither* lanes, size_t count, double* offsets, size_t stride);

// `count` samples as 16-bit integers with offsets drawn already, offsets[i] for samples[i] (a
// sample on the grid drops its offset), rounded by quantize(): the rounding half of
// dither_to_16_bits, in the kernel table (simd/kernels.h) with vector versions beside it.
void round_dithered_16(const float* samples, const double* offsets, size_t count, int32_t* out);

// The readable definition of dither_to_16_bits: one sample after the other.
void dither_to_16_bits_one_by_one(const float* samples, size_t count, Dither& dither,
                                  int16_t* out);

}  // namespace zelmar
