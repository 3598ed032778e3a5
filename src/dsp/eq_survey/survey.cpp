/*
 * Adds the weighted magnitude spectra of successive stereo windows into the equalizer curve, then
 * turns that sum into the reference curve. Each window is split into scaled channels and
 * transformed forward. Its per-pair magnitudes are then added to the even entries, in window
 * order. prepare_eq_curve divides the sum by the window count into an averaged copy. It then
 * either copies the average back or clears the curve and rebuilds each entry from averaged values
 * around it, in index ranges that depend only on that copy.
 */
#include "dsp/eq_survey/survey.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "dsp/constants.h"
#include "dsp/precision.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

// Spread per unit of (100 - strength): strength 0 gives a half-width of about 0.5 x k, strength 90
// about 0.05 x k.
constexpr float kSmoothingScale = 0.005f;
// When 100 - strength is 3 or less (strength 97 and up), the average is used as it is.
constexpr int kNoSmoothingWidth = 3;

}  // namespace

void measure_window(const Kernels& kernels, const int16_t* window, float* left, float* right,
                    float* eq_curve) {
  transform_window(kernels, window, left, right);
  kernels.accumulate_magnitudes(left, right, eq_curve, BLOCK_FRAMES);
}

void measure_window(const Kernels& kernels, const float* window, float* left, float* right,
                    float* eq_curve) {
  transform_window(kernels, window, left, right);
  kernels.accumulate_magnitudes(left, right, eq_curve, BLOCK_FRAMES);
}

void transform_window(const Kernels& kernels, const int16_t* window, float* left, float* right) {
  // 16-bit samples are scaled by 2^-15 so that full scale is 1.0, the same as float input.
  kernels.split_channels(window, SURVEY_SAMPLE_SCALE, BLOCK_FRAMES, left, right);
  kernels.real_fft(left, TRANSFORM_POINTS, 1);
  kernels.real_fft(right, TRANSFORM_POINTS, 1);
}

void transform_window(const Kernels& kernels, const float* window, float* left, float* right) {
  kernels.split_float_channels(window, SURVEY_FLOAT_SCALE, BLOCK_FRAMES, left, right);
  kernels.real_fft(left, TRANSFORM_POINTS, 1);
  kernels.real_fft(right, TRANSFORM_POINTS, 1);
}

bool prepare_eq_curve(const Kernels& kernels, float* eq_curve, int frame_count, int measured,
                      int strength) {
  // One part, run in place on the calling thread.
  return prepare_eq_curve(kernels, eq_curve, frame_count, measured, strength, 1,
                          [](int parts, const std::function<void(int)>& part) {
                            for (int i = 0; i < parts; ++i) part(i);
                          });
}

namespace {

// The averaged sums into `averaged` (its even entries); then, when the strength smooths, the
// curve's entries cleared for the smoothing's sums and true, else the averages copied into the
// curve and false.
bool average_for_smoothing(float* eq_curve, int frame_count, int measured, int strength,
                           float* averaged) {
  for (int k = 0; k < frame_count - 1; k += 2) {
    // The sum is divided in double and rounded once; odd entries of `averaged` keep their 0.
    averaged[k] = to_single(wide(eq_curve[k]) / measured);
  }
  // Strength 98: 100 - 98 = 2 <= 3, so there is no smoothing.
  if (100 - strength <= kNoSmoothingWidth) {
    for (int k = 0; k < frame_count - 1; k += 2) eq_curve[k] = averaged[k];
    return false;
  }
  // Every entry but the last is cleared, odd ones included, before the windows add up.
  std::fill(eq_curve, eq_curve + (frame_count - 1), 0.0f);
  return true;
}

// Strength 50 gives about 50 x 0.005 = 0.25.
double smoothing_spread(int strength) { return (100 - strength) * wide(kSmoothingScale); }

}  // namespace

void prepare_eq_curve(float* eq_curve, int frame_count, int measured, int strength,
                      float* averaged) {
  std::fill(averaged, averaged + frame_count, 0.0f);
  if (!average_for_smoothing(eq_curve, frame_count, measured, strength, averaged)) return;
  smooth_curve_range(averaged, eq_curve, frame_count, smoothing_spread(strength), frame_count - 2,
                     0);
}

bool prepare_eq_curve(const Kernels& kernels, float* eq_curve, int frame_count, int measured,
                      int strength, int parts, const RunParts& run_parts) {
  const int top = frame_count - 2;
  // At least one part and no more than the top / 2 + 1 even entries.
  parts = std::clamp(parts, 1, top / 2 + 1);
  std::vector<float> averaged;
  std::vector<int> part_tops;
  std::vector<char> smoothed;
  // An allocation failure is reported before the curve is touched.
  try {
    averaged.assign(frame_count, 0.0f);
    part_tops.assign(parts + 1, 0);
    smoothed.assign(parts, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  if (!average_for_smoothing(eq_curve, frame_count, measured, strength, averaged.data())) {
    // No smoothing is due: the averages are already in the curve.
    return true;
  }
  const double spread = smoothing_spread(strength);
  // An entry's terms grow with its index, so the work below k grows with k squared: part i takes
  // the entries from top x sqrt((parts - i) / parts) down, the last part down to 0.
  for (int i = 0; i < parts; ++i) {
    const double share = std::sqrt(static_cast<double>(parts - i) / parts);
    // Tops are rounded down to even. With top 16382 and 4 parts they are 16382, 14186, 11582 and
    // 8190, so the parts cover 16382..14188, 14186..11584, 11582..8192 and 8190..0.
    part_tops[i] = i == 0 ? top : static_cast<int>(top * share) & ~1;
  }
  // This sentinel makes the last part's bottom 0.
  part_tops[parts] = -2;
  run_parts(parts, [&](int i) {
    const int bottom = part_tops[i + 1] + 2;
    // Two tops can round to the same even index and leave a part empty; an empty part counts as
    // done.
    if (part_tops[i] < bottom) {
      smoothed[i] = 1;  // nothing left between its neighbours
      return;
    }
    // The kernel may return false when it lacks memory, which makes the whole call return false.
    smoothed[i] = kernels.smooth_curve(averaged.data(), eq_curve, frame_count, spread,
                                       part_tops[i], bottom);
  });
  return std::all_of(smoothed.begin(), smoothed.end(), [](char done) { return done != 0; });
}

void accumulate_magnitudes(const float* left, const float* right, float* eq_curve,
                           int frame_count) {
  for (int k = 0; k < frame_count - 1; k += 2) {
    // Magnitude of pair k, imaginary part first. For k = 0 the pair holds DC and Nyquist, so entry
    // 0 gets sqrt(DC^2 + Nyquist^2).
    const double l = std::sqrt(wide(left[k + 1]) * wide(left[k + 1]) + wide(left[k]) * wide(left[k]));
    const double r =
        std::sqrt(wide(right[k + 1]) * wide(right[k + 1]) + wide(right[k]) * wide(right[k]));
    // Right term, then the old entry, then the left term, rounded once; the AVX2 kernel keeps this
    // order to give the same bits.
    eq_curve[k] = to_single(((r * SURVEY_LEFT_WEIGHT) * SURVEY_RIGHT_SHARE + wide(eq_curve[k])) +
                            l * SURVEY_LEFT_WEIGHT);
  }
}

// With spread 0.25, k = 1000 gives 250, k = 1002 gives 250.5 truncated to 250, and k = 1010 gives
// 252.5, which becomes 252, then stays 252 after clearing the low bit.
int smoothing_span(int k, double spread) { return static_cast<int>(k * spread) & ~1; }

// Every term weighs 1 / (2h), also where the window reaches past the array's end.
void smooth_entry(const float* averaged, float* eq_curve, int frame_count, int k, double spread) {
  const int span = smoothing_span(k, spread);
  // A span of 0 leaves the cleared entry at 0: with spread 0.25, entries 0 to 6 stay 0.
  if (span <= 0) return;
  // There are span terms l = k + span down to k - span + 2, each weighted 1 / (2 span), so inside
  // the array the weights add up to 0.5.
  for (int l = k + span; l >= k - span + 2; l -= 2) {
    // Indices past either end are skipped, not clamped, so entries near the ends get fewer terms.
    if (l < 0 || l >= frame_count) continue;
    // Each term is rounded to single precision, in descending l; a kernel must keep this order to
    // give equal bits.
    eq_curve[k] = to_single(wide(eq_curve[k]) + wide(averaged[l]) / span * 0.5);
  }
}

bool smooth_curve(const float* averaged, float* eq_curve, int frame_count, double spread) {
  return smooth_curve_range(averaged, eq_curve, frame_count, spread, frame_count - 2, 0);
}

bool smooth_curve_range(const float* averaged, float* eq_curve, int frame_count, double spread,
                        int top, int bottom) {
  // Top-down order; each entry reads only `averaged`.
  for (int k = top; k >= bottom; k -= 2) {
    smooth_entry(averaged, eq_curve, frame_count, k, spread);
  }
  return true;
}

}  // namespace zelmar
