// The portable level's kernels of the true-peak meter's and the band limit's filters and of the
// loudness meter's K-weighting (portable.h); they give the same bits as the readable loops
// (dsp/loudness/symmetric_filter.h, dsp/loudness/k_weighted_meter.h), output by output.
#include "simd/portable/portable.h"

#include "dsp/loudness/k_weighted_meter.h"

namespace zelmar::portable {

void add_tap_pairs(const float* taps, size_t tap_count, const float* const* pairs,
                   ptrdiff_t first, ptrdiff_t end, float* out) {
  size_t j = 0;
  for (; j + 4 <= tap_count; j += 4) {
    // The pointers taken into locals: stores to `out` could otherwise change them, for all the
    // compiler knows, and it would load them again for every output.
    const float* const t[8] = {pairs[2 * j],     pairs[2 * j + 1], pairs[2 * j + 2],
                               pairs[2 * j + 3], pairs[2 * j + 4], pairs[2 * j + 5],
                               pairs[2 * j + 6], pairs[2 * j + 7]};
    const float w0 = taps[j], w1 = taps[j + 1], w2 = taps[j + 2], w3 = taps[j + 3];
    for (ptrdiff_t k = first; k < end; ++k) {
      out[k] = (((out[k] + w0 * (t[0][k] + t[1][k])) + w1 * (t[2][k] + t[3][k])) +
                w2 * (t[4][k] + t[5][k])) +
               w3 * (t[6][k] + t[7][k]);
    }
  }
  for (; j < tap_count; ++j) {
    const float* before = pairs[2 * j];
    const float* after = pairs[2 * j + 1];
    for (ptrdiff_t k = first; k < end; ++k) out[k] += taps[j] * (before[k] + after[k]);
  }
}

}  // namespace zelmar::portable

namespace zelmar::portable {

void k_weighted_squares(const KWeighting& filter, KWeightingMemory* memory, const float* frames,
                        size_t count, int channels, double* sums) {
  if (channels != 2) {
    return zelmar::k_weighted_squares(filter, memory, frames, count, channels, sums);
  }
  KWeightingMemory l = memory[0];
  KWeightingMemory r = memory[1];
  double sum_l = sums[0];
  double sum_r = sums[1];
  for (size_t f = 0; f < count; ++f) {
    const double yl = k_weigh(filter, frames[2 * f], l);
    const double yr = k_weigh(filter, frames[2 * f + 1], r);
    sum_l += yl * yl;
    sum_r += yr * yr;
  }
  memory[0] = l;
  memory[1] = r;
  sums[0] = sum_l;
  sums[1] = sum_r;
}

}  // namespace zelmar::portable
