// What the vectorised real FFT of N = BLOCK_FRAMES values (n = TRANSFORM_POINTS) needs besides the
// data: the twiddle factors of every stage, filled once per process by the very recurrence the
// readable transform runs, and scratch arrays that hold the complex values split into real and
// imaginary parts.
#pragma once

#include "dsp/constants.h"

namespace zelmar {

struct FftPlan {
  // Complex FFT stage twiddles, [direction][span + k] for the stage whose butterflies pair
  // points k and k + span (span = 1, 2, 4, ..., n/2; k = 0 .. span-1); direction 1 forward,
  // 0 inverse. Entry 0 is unused.
  alignas(64) double stage_re[2][TRANSFORM_POINTS];
  alignas(64) double stage_im[2][TRANSFORM_POINTS];
  // Untangling twiddles, [direction][i - 1] for the pair i = 1 .. n/2.
  alignas(64) double untangle_re[2][TRANSFORM_POINTS / 2];
  alignas(64) double untangle_im[2][TRANSFORM_POINTS / 2];
};

// Floats between the scratch arrays: without them element i of every array lies a multiple of
// 4 KiB from the others, and loads of one part wait on stores to the other that only look alike
// by their low address bits.
constexpr int kFftScratchSkew = 48;

// Complex values of n points split into parts; two sets, so a permutation need not work in place.
struct FftScratch {
  alignas(64) float re[TRANSFORM_POINTS];
  float gap_after_re[kFftScratchSkew];
  alignas(64) float im[TRANSFORM_POINTS];
  float gap_after_im[kFftScratchSkew];
  alignas(64) float re2[TRANSFORM_POINTS];
  float gap_after_re2[kFftScratchSkew];
  alignas(64) float im2[TRANSFORM_POINTS];
};

// The tables, computed on first use.
const FftPlan& fft_plan();

// The calling thread's scratch set (a run may transform on several threads at once).
FftScratch& fft_scratch();

}  // namespace zelmar
