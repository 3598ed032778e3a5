/*
 * Defines, in plain loops, the inner sum the symmetric filters share.
 */
#include "dsp/loudness/symmetric_filter.h"

namespace zelmar {

void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  for (size_t j = 0; j < tap_count; ++j) {
    const float* before = pairs[2 * j];
    const float* after = pairs[2 * j + 1];
    // Taps run outermost, so each output gathers its terms in tap order, which fixes the float
    // rounding.
    for (ptrdiff_t k = first; k < end; ++k) out[k] += taps[j] * (before[k] + after[k]);
  }
}

}  // namespace zelmar
