// The weighted curve's closing pass as the planned levels run it: restore_weighting (the readable
// definition, dynamics.h) with the factors of the per-run plan.
#pragma once

#include <cstdint>

namespace zelmar {

struct Kernels;
struct ProcessorState;

// restore_weighting with state.plan.restore (built for a weighted curve) and the kernels' parts.
void restore_weighting_planned(const Kernels& kernels, ProcessorState& state);

// The portable level's Kernels::scale_by_table: element i of both arrays times factors[i],
// rounded, for i < BLOCK_FRAMES.
void scale_by_table(const double* factors, float* left, float* right);

// The portable level's Kernels::interleave_samples16: to_sample16 of left[j] and right[j] into
// out[2j] and out[2j + 1], for j < BLOCK_FRAMES.
void interleave_samples16(const float* left, const float* right, int16_t* out);

}  // namespace zelmar
