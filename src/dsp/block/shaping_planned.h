// The first half of the block processor as the planned levels run it: shape_and_split's spectral
// steps (the readable definition, shaping.h) with every per-index factor taken from the per-run
// plan (plan.h) and the steps fused into one pass per element.
#pragma once

#include "dsp/block/plan.h"

namespace zelmar {

// Equalizer correction, pre-emphasis, tilt, low-end ramp and band split of elements begin..end-1
// of both channels' spectra in one pass: each element goes through the steps in their order,
// rounded to single precision after each. left/right keep the high band, low_left/low_right get
// the low band.
void shape_spectrum_range(const BlockPlan& plan, int begin, int end, float* left, float* right,
                          float* low_left, float* low_right);

// The same for the whole spectrum (the portable level's Kernels::shape_spectrum).
void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right);

}  // namespace zelmar
