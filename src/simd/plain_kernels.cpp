// The kernel tables of the two plain C++ levels: reference, the readable definition, and
// portable, the table-driven code for CPUs without vector kernels and for the portable build.
#include "dsp/block/dynamics.h"
#include "dsp/block/dynamics_planned.h"
#include "dsp/block/process_block.h"
#include "dsp/block/shaping_planned.h"
#include "dsp/eq_survey/survey.h"
#include "dsp/fft/fft.h"
#include "dsp/samples.h"
#include "engine/cross_fade.h"
#include "simd/kernels.h"

namespace zelmar {

const Kernels kReferenceKernels = {
    .level = SimdLevel::reference,
    .real_fft = real_fft_reference,
    .process_block = process_block_by_steps_entry,
    .shape_spectrum = nullptr,
    .run_frame_loop = nullptr,
    .scale_by_table = nullptr,
    .interleave_samples16 = nullptr,
    .split_channels = split_channels,
    .cross_fade = cross_fade,
    .accumulate_magnitudes = accumulate_magnitudes,
    .smooth_curve = smooth_curve,
};

// The transform is the readable one until a faster plain one exists; the frame loop is the
// readable one, which the planned block processor has nothing to add to.
const Kernels kPortableKernels = {
    .level = SimdLevel::portable,
    .real_fft = real_fft_reference,
    .process_block = process_block_planned,
    .shape_spectrum = shape_spectrum,
    .run_frame_loop = run_frame_loop,
    .scale_by_table = scale_by_table,
    .interleave_samples16 = interleave_samples16,
    .split_channels = split_channels,
    .cross_fade = cross_fade_integers,
    .accumulate_magnitudes = accumulate_magnitudes,
    .smooth_curve = smooth_curve,
};

}  // namespace zelmar
