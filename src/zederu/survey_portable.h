// The survey's smoothing in plain C++ for any CPU, arranged for speed: many entries side by side,
// each adding its own terms in their order, so that their chains of dependent additions overlap.
// Gives the same bits as smooth_entry (survey_kernels.h) entry by entry.
#pragma once

namespace zelmar::portable {

// smooth_entry(averaged, eq_curve, frame_count, k, spread) for every even k, frame_count even;
// eq_curve[0 .. frame_count - 2] must be 0 on entry.
void smooth_entries(const float* averaged, float* eq_curve, int frame_count, double spread);

}  // namespace zelmar::portable
