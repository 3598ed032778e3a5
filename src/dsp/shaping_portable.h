// The block processor's fused shaping pass (shape_spectrum_range in shaping_fast.h) in plain C++,
// as loops a compiler can vectorise: one loop per combination of the optional steps, with the
// tables' pointers taken once. Gives the same bits element by element.
#pragma once

#include "dsp/block_tables.h"

namespace zelmar::portable {

// shape_spectrum_range(tables, begin, end, left, right, low_left, low_right) for
// begin >= tables.ramp_end (the low-end ramp changes nothing there).
void shape_spectrum_range(const BlockTables& tables, int begin, int end, float* left,
                          float* right, float* low_left, float* low_right);

}  // namespace zelmar::portable
