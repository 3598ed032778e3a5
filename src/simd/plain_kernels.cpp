// The kernel tables of the two plain C++ levels: reference, the readable definition, and
// portable, the table-driven code for CPUs without vector kernels and for the portable build (its
// own kernels in simd/portable/).
#include "dsp/block/dynamics.h"
#include "dsp/block/dynamics_planned.h"
#include "dsp/block/process_block.h"
#include "dsp/block/shaping_planned.h"
#include "dsp/eq_survey/survey.h"
#include "dsp/loudness/k_weighted_meter.h"
#include "dsp/loudness/oversampled_peaks.h"
#include "dsp/loudness/symmetric_filter.h"
#include "dsp/fft/fft.h"
#include "dsp/samples.h"
#include "dsp/cross_fade.h"
#include "dsp/quantize.h"
#include "simd/kernels.h"
#include "simd/portable/portable.h"

namespace zelmar {

// The reference level runs shape_signal and finish_window step by step. Per kernels.h, those step
// functions never call the planned parts, so shape_spectrum, run_frame_loop, scale_by_table and
// interleave_samples16 stay null here. Any caller must check the level before using them.
const Kernels kReferenceKernels = {
    .level = SimdLevel::reference,
    .real_fft = real_fft_reference,
    .shape_signal = shape_signal_by_steps,
    .finish_window = finish_window_by_steps,
    .shape_spectrum = nullptr,
    .run_frame_loop = nullptr,
    .scale_by_table = nullptr,
    .interleave_samples16 = nullptr,
    .split_channels = split_channels,
    .split_float_channels = split_float_channels,
    .cross_fade = cross_fade,
    .cross_fade_floats = cross_fade_floats,
    .accumulate_magnitudes = accumulate_magnitudes,
    .smooth_curve = smooth_curve_range,
    .add_tap_pairs = add_tap_pairs,
    .raise_to_interval_peaks = raise_to_interval_peaks,
    .k_weighted_squares = k_weighted_squares,
    .draw_dither_offsets = draw_dither_offsets,
    .round_dithered_16 = round_dithered_16,
};

// The planned shape_signal and finish_window run the planned passes with this table's entries, so
// all four planned parts must be non-null here. Entries that have no portable:: version reuse the
// shared definitions. Every entry must give the same bits as the reference level's entry. Unlike
// the reference, cross_fade here is cross_fade_integers.
const Kernels kPortableKernels = {
    .level = SimdLevel::portable,
    .real_fft = portable::real_fft,
    .shape_signal = shape_signal_planned,
    .finish_window = finish_window_planned,
    .shape_spectrum = portable::shape_spectrum,
    .run_frame_loop = portable::run_frame_loop,
    .scale_by_table = scale_by_table,
    .interleave_samples16 = interleave_samples16,
    .split_channels = portable::split_channels,
    .split_float_channels = portable::split_float_channels,
    .cross_fade = cross_fade_integers,
    .cross_fade_floats = cross_fade_floats,
    .accumulate_magnitudes = portable::accumulate_magnitudes,
    .smooth_curve = portable::smooth_curve,
    .add_tap_pairs = portable::add_tap_pairs,
    .raise_to_interval_peaks = raise_to_interval_peaks,
    .k_weighted_squares = portable::k_weighted_squares,
    .draw_dither_offsets = draw_dither_offsets,
    .round_dithered_16 = round_dithered_16,
};

}  // namespace zelmar
