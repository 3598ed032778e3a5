// The survey's loops in plain C++ for any CPU, arranged for speed; each gives the same bits as the
// readable loop it stands for (survey_kernels.h), entry by entry.
#pragma once

namespace zelmar::portable {

// accumulate_magnitudes (survey_kernels.h) in a loop that a compiler can vectorise (the file is
// compiled without errno for square roots, which changes no result).
void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count);

// smooth_entry(averaged, eq_curve, frame_count, k, spread) for every even k, frame_count even:
// many entries side by side, each adding its own terms in their order, so that their chains of
// dependent additions overlap;
// eq_curve[0 .. frame_count - 2] must be 0 on entry. Returns false (having written nothing) when
// it needs memory that is not there.
bool smooth_entries(const float* averaged, float* eq_curve, int frame_count, double spread);

}  // namespace zelmar::portable
