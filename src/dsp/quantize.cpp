#include "dsp/quantize.h"

#include <algorithm>
#include <array>

#include "simd/dispatch.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

constexpr double kScale16 = 32768.0;

// on_grid at the 16-bit scale without the conversions to an integer and back: adding 2^52 to a
// value of 0..2^15 rounds it to a whole number, and taking 2^52 off again gives it back only when
// it was one.
inline bool on_grid_16(float sample) {
  const double size = std::fabs(static_cast<double>(sample) * kScale16);
  return size <= kScale16 && (size + 0x1p52) - 0x1p52 == size;
}

// One sample to 16 bits with its offset: an offset is drawn for every sample, and a sample on the
// grid drops it.
inline int32_t dithered_16(float sample, double offset) {
  if (on_grid_16(sample)) offset = 0.0;
  return quantize(sample, kScale16, offset);
}

// The integer as the caller stores it: as it is, or left-aligned in 32 bits.
inline void store(int16_t* out, size_t i, int32_t value) { out[i] = static_cast<int16_t>(value); }
inline void store(int32_t* out, size_t i, int32_t value) {
  out[i] = static_cast<int32_t>(static_cast<uint32_t>(value) << 16);
}

// The stretches taken side by side, and the shortest worth moving the copies on for (a shorter
// run is drawn by one copy alone); the offsets each copy draws at a time, for the rounding kernel.
constexpr size_t kLanes = kDitherLanes;
constexpr size_t kShortestStretch = 64;
constexpr size_t kBatch = 256;

// `count` <= kBatch samples rounded with the offsets drawn, into `out` as the caller stores them.
template <typename Integer>
void round_batch(const Kernels& kernels, const float* samples, const double* offsets,
                 size_t count, Integer* out) {
  int32_t integers[kBatch];
  kernels.round_dithered_16(samples, offsets, count, integers);
  for (size_t i = 0; i < count; ++i) store(out, i, integers[i]);
}

// The samples in kLanes stretches side by side, each with its own copy of the generator moved on
// to the stretch's start, the last copy going on through the remainder: the copies' chains of
// numbers are independent, so the processor overlaps them, and each sample gets the offset the
// one-by-one loop would give it. The offsets are drawn a batch at a time and rounded by the
// kernel table's entry.
template <typename Integer>
void dither_in_stretches(const float* samples, size_t count, Dither& dither, Integer* out) {
  const Kernels& kernels = active_kernels();
  const size_t stretch = count / kLanes < kShortestStretch ? 0 : count / kLanes;
  std::array<Dither, kLanes> lanes;
  lanes[0] = dither;
  for (size_t lane = 1; lane < kLanes; ++lane) {
    lanes[lane] = lanes[lane - 1];
    lanes[lane].skip(stretch);
  }
  double offsets[kLanes * kBatch];
  for (size_t first = 0; first < stretch; first += kBatch) {
    const size_t batch = std::min(kBatch, stretch - first);
    kernels.draw_dither_offsets(lanes.data(), batch, offsets, kBatch);
    for (size_t lane = 0; lane < kLanes; ++lane) {
      const size_t at = lane * stretch + first;
      round_batch(kernels, samples + at, offsets + lane * kBatch, batch, out + at);
    }
  }
  Dither& last = lanes[kLanes - 1];
  for (size_t at = kLanes * stretch; at < count; at += kBatch) {
    const size_t batch = std::min(kBatch, count - at);
    for (size_t i = 0; i < batch; ++i) offsets[i] = last.next_by_difference();
    round_batch(kernels, samples + at, offsets, batch, out + at);
  }
  dither = last;
}

// A 64x64 bit matrix over GF(2), held as its columns: the images of the single bits.
using BitMatrix = std::array<uint64_t, 64>;

uint64_t apply(const BitMatrix& matrix, uint64_t state) {
  uint64_t image = 0;
  for (int bit = 0; bit < 64; ++bit) image ^= matrix[bit] & (0 - ((state >> bit) & 1));
  return image;
}

// `matrix` to the powers 2^0 .. 2^63, each the one before squared.
std::array<BitMatrix, 64> powers_of_two_of(const BitMatrix& matrix) {
  std::array<BitMatrix, 64> powers{};
  powers[0] = matrix;
  for (int k = 1; k < 64; ++k) {
    for (int bit = 0; bit < 64; ++bit) powers[k][bit] = apply(powers[k - 1], powers[k - 1][bit]);
  }
  return powers;
}

}  // namespace

// The generator's two steps of one offset are a bit matrix; 2^k offsets are its 2^k-th power, made
// once, and any number of offsets the product of the powers of its bits.
void Dither::skip(uint64_t offsets) {
  static const std::array<BitMatrix, 64> powers = [] {
    BitMatrix one_offset{};
    for (int bit = 0; bit < 64; ++bit) one_offset[bit] = step(step(uint64_t{1} << bit));
    return powers_of_two_of(one_offset);
  }();
  for (int k = 0; offsets != 0; ++k, offsets >>= 1) {
    if ((offsets & 1) != 0) state_ = apply(powers[k], state_);
  }
}

void dither_to_16_bits(const float* samples, size_t count, Dither& dither, int16_t* out) {
  dither_in_stretches(samples, count, dither, out);
}

void dither_to_16_bits(const float* samples, size_t count, Dither& dither, int32_t* out) {
  dither_in_stretches(samples, count, dither, out);
}

void draw_dither_offsets(Dither* lanes, size_t count, double* offsets, size_t stride) {
  for (size_t i = 0; i < count; ++i) {
    for (size_t lane = 0; lane < kDitherLanes; ++lane) {
      offsets[lane * stride + i] = lanes[lane].next_by_difference();
    }
  }
}

void round_dithered_16(const float* samples, const double* offsets, size_t count, int32_t* out) {
  for (size_t i = 0; i < count; ++i) out[i] = dithered_16(samples[i], offsets[i]);
}

void dither_to_16_bits_one_by_one(const float* samples, size_t count, Dither& dither,
                                  int16_t* out) {
  for (size_t i = 0; i < count; ++i) {
    double offset = dither.next();
    if (on_grid(samples[i], kScale16)) offset = 0.0;
    out[i] = static_cast<int16_t>(quantize(samples[i], kScale16, offset));
  }
}

}  // namespace zelmar
