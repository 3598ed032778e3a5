// The dithered rounding to 16 bits shared out among threads, for a writer with a whole sound in
// memory. Never in the codec helper, whose sandbox forbids new threads.
#pragma once

#include <cstddef>
#include <cstdint>

#include "dsp/quantize.h"

namespace zelmar {

// dither_to_16_bits on `threads` contiguous pieces at once (fewer for a short run; 0 counts as
// 1), each with a copy of `dither` moved on to its piece's start: the same integers as one call,
// and `dither` left where `count` calls of its next() would leave it. A thread that cannot be
// started leaves its piece to the calling thread.
void dither_to_16_bits_on_threads(const float* samples, size_t count, Dither& dither,
                                  int16_t* out, int threads);

}  // namespace zelmar
