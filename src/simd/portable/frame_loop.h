// The frame loop (run_frame_loop in dynamics.h) in plain C++, arranged for speed on any CPU: the
// per-frame work that does not depend on the previous frame (bass width, the envelopes' targets,
// the mixes, the 16-bit samples of frames the limiters leave alone) runs in loops over a chunk of
// frames that a compiler can vectorise; only the envelopes' and the limiters' gains go frame by
// frame. Gives the same bits as run_frame_loop.
#pragma once

#include <cstdint>

#include "dsp/block_kernels.h"

namespace zelmar::portable {

// run_frame_loop on the work and low-band arrays (BLOCK_FRAMES frames each), with the settings'
// lanes in `params`: leaves the mixes in work_left/work_right and the 16-bit samples in out
// (out[2j], out[2j + 1]), and updates the gains in place. The same contract as avx2::run_frames.
void run_frames(const FrameLoopParams& params, FrameGains& gains, float* work_left,
                float* work_right, const float* low_left, const float* low_right, int16_t* out);

}  // namespace zelmar::portable
