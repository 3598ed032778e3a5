// The block processor's first steps in plain C++, as loops a compiler can vectorise: the input
// conversion, and the fused shaping pass (shape_spectrum_range in shaping_fast.h) with one loop
// per combination of the optional steps and the tables' pointers taken once. Each gives the same
// bits element by element as the readable step.
#pragma once

#include <cstdint>

#include "dsp/block_tables.h"

namespace zelmar::portable {

// left[i] = window[2i] x scale, right[i] = window[2i + 1] x scale, each rounded to single
// precision, for `frames` frames (convert_window in shaping.h with the given scale): a 16-bit
// sample is exact in single precision, so the rounded double product is the float product.
void convert_window(const int16_t* window, float scale, int frames, float* left, float* right);

// shape_spectrum_range(tables, begin, end, left, right, low_left, low_right) for
// begin >= tables.ramp_end (the low-end ramp changes nothing there).
void shape_spectrum_range(const BlockTables& tables, int begin, int end, float* left,
                          float* right, float* low_left, float* low_right);

}  // namespace zelmar::portable
