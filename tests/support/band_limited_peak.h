#pragma once
// The true peak of a sound as an ideal converter makes it: the band-limited wave through its
// samples, found by interpolating the whole sound at once through its spectrum (zero-padded), in
// double precision. A reference for the program's own meter and limiter, not a fast meter.

#include <vector>

namespace whole_program {

// The highest magnitude of the band-limited wave through each channel of `interleaved` (frames of
// `channels` channels, 1.0 full scale), looked at `oversampling` points per frame (a power of
// two); silence counts before the first frame and after the last. Linear, 1.0 = full scale.
double band_limited_peak(const std::vector<float>& interleaved, int channels, int oversampling);

}  // namespace whole_program
