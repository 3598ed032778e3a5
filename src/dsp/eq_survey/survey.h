// The equalizer's survey, on memory: measures the magnitude spectra of windows of sound and turns
// their sum into the equalizer's reference curve. It reads no file and prints nothing; the stream
// driver feeds it the windows of the whole input (engine/survey_pass.h).
//
// The curve has BLOCK_FRAMES entries indexed like a packed spectrum; only the even entries k carry
// values (entry k belongs to the pair k, k + 1), the odd ones stay 0.
#pragma once

#include <cstdint>
#include <functional>

namespace zelmar {

struct Kernels;

// A measured window's 16-bit samples are scaled by 2^-15 before the transform; float samples
// (1.0 full scale, a 16-bit sample s being s / 32768) are taken as they are.
constexpr float SURVEY_SAMPLE_SCALE = 1.0f / 32768.0f;
constexpr float SURVEY_FLOAT_SCALE = 1.0f;
// A window adds ((R x 100) x 0.5 + entry) + L x 100 to entry k, L and R the magnitudes of the
// left and the right channel's pair k: the right channel weighs half as much as the left.
constexpr double SURVEY_LEFT_WEIGHT = 100.0;
constexpr double SURVEY_RIGHT_SHARE = 0.5;

// How the smoothing may be shared out (prepare_eq_curve): calls part(0) .. part(parts - 1), in
// any order or at once, and returns when all have returned.
using RunParts = std::function<void(int parts, const std::function<void(int)>& part)>;

// Measures one window (2 x BLOCK_FRAMES interleaved samples): both channels scaled into `left`
// and `right` (BLOCK_FRAMES floats each, overwritten with the packed spectra) and transformed
// forward, then their weighted magnitudes added to every even entry of eq_curve.
void measure_window(const Kernels& kernels, const int16_t* window, float* left, float* right,
                    float* eq_curve);
void measure_window(const Kernels& kernels, const float* window, float* left, float* right,
                    float* eq_curve);

// measure_window's two parts: the transforms of one window into `left` and `right`, which depend
// on nothing but the window (so several windows may be transformed at once), and the sum, which
// must take the windows in their order (Kernels::accumulate_magnitudes).
void transform_window(const Kernels& kernels, const int16_t* window, float* left, float* right);
void transform_window(const Kernels& kernels, const float* window, float* left, float* right);

// Turns the sum over `measured` windows (measured > 2) in eq_curve (frame_count entries) into the
// reference curve for the given strength (auto_eq - 1, 0..99), in place: the average, and for
// strength < 97 the average smoothed over a window about +/- (100 - strength) / 200 of each
// entry's frequency wide. Returns false when memory for the averaged copy is short.
bool prepare_eq_curve(const Kernels& kernels, float* eq_curve, int frame_count, int measured,
                      int strength);

// The same on the calling thread with `averaged` (frame_count floats) for the averaged copy and
// the readable smoothing (smooth_curve_range), which, unlike the vector levels' kernels, needs no
// memory of its own: allocates nothing, for a real-time stream.
void prepare_eq_curve(float* eq_curve, int frame_count, int measured, int strength,
                      float* averaged);

// The same with the smoothing in `parts` ranges of about equal work, run by `run_parts`.
bool prepare_eq_curve(const Kernels& kernels, float* eq_curve, int frame_count, int measured,
                      int strength, int parts, const RunParts& run_parts);

// The readable definitions of the kernel table's survey entries (simd/kernels.h).

// Adds the weighted magnitudes of one window's packed spectra to every even entry of eq_curve,
// rounded to single precision.
void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count);

// Half-width h of the smoothing window of entry k: k x spread truncated, lowest bit cleared.
int smoothing_span(int k, double spread);

// Smoothed value of entry k (eq_curve[k], which must be 0): for l = k + h, k + h - 2, ..., k - h + 2
// inside the array, eq_curve[k] += averaged[l] / h x 0.5, rounded to single precision each time.
void smooth_entry(const float* averaged, float* eq_curve, int frame_count, int k, double spread);

// smooth_entry for every even k from the top down (eq_curve[0 .. frame_count - 2] already 0).
bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread);

// The same for the even k from `top` down to `bottom` only (0 <= bottom <= top <= frame_count - 2,
// both even). Every entry depends on `averaged` alone, so ranges that cover the curve between
// them may be smoothed at once.
bool smooth_curve_range(const float* averaged, float* eq_curve, int frame_count, double spread,
                        int top, int bottom);

}  // namespace zelmar
