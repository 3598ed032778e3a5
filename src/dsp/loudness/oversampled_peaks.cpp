#include "dsp/loudness/oversampled_peaks.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "dsp/loudness/symmetric_filter.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

// The rate is doubled three times, each time by a half-band interpolator: the samples stay, and
// the point halfway between two of them is a Kaiser-windowed sinc over `half_taps` samples on each
// side. A half-band step turns a tone into the tone and its image mirrored about the old half rate,
// with amplitudes that add up to the tone's: a steady tone is never read low, and read high by
// twice the image's amplitude at most. The first step decides the accuracy near half the rate:
// 48 taps a side (beta 6) keep the image of a tone up to 0.48 of the rate under 0.07 % of it
// (0.012 dB). After it the sound fills a quarter of the band at most, so short steps suffice: 6
// and 4 taps a side (beta 8), their images under 0.02 %. Between the eighth points, the top of a
// turn is the top of the parabola through the highest point and its two neighbours: at 0.48 of
// the rate the points are 0.38 radians of the wave apart, where that parabola's top is within
// 0.004 dB of the sine's. On 160 tones (0.003 to 0.48 of the rate, four phases, 44.1 and 48 kHz)
// the reading is within 0.012 dB of the amplitude.
struct HalfBandStep {
  int half_taps;
  double beta;
};
constexpr std::array<HalfBandStep, 3> kSteps = {{{48, 6.0}, {6, 8.0}, {4, 8.0}}};
static_assert(1 << kSteps.size() == kOversampling);

// How many frames before and after its own a point made by a step takes from the points already
// there: step s finds the 2^s points halfway between the 2^s points of each frame interval so far.
constexpr int reach_before(int step) {
  const int points = 1 << step;
  return (kSteps[static_cast<size_t>(step)].half_taps - 1 + points - 1) / points;
}
constexpr int reach_after(int step) {
  const int points = 1 << step;
  return (points + kSteps[static_cast<size_t>(step)].half_taps - 1) / points;
}
// The frames around a piece that each step's points are made for: the top of a turn at a frame's
// first or last point needs the point before or after it, one frame further.
constexpr std::array<int, 4> kMadeBefore = {0, 1 + reach_before(2) + reach_before(1),
                                            1 + reach_before(2), 1};
constexpr std::array<int, 4> kMadeAfter = {0, 1 + reach_after(2) + reach_after(1),
                                           1 + reach_after(2), 1};
static_assert(kMadeBefore[1] + reach_before(0) == kPeakTapsBefore);
static_assert(kMadeAfter[1] + reach_after(0) == kPeakTapsAfter);

// Frames answered at once, and the longest step.
constexpr size_t kPiece = 256;
constexpr size_t kMostHalfTaps = 48;
static_assert(std::all_of(kSteps.begin(), kSteps.end(), [](const HalfBandStep& step) {
  return step.half_taps <= static_cast<int>(kMostHalfTaps);
}));
// The points of a piece, one array per position in the frame interval (an eighth apart), each
// with room for the frames around the piece.
constexpr size_t kMargin = 8;
constexpr size_t kPhaseLength = kPiece + 2 * kMargin;
static_assert(kMadeBefore[1] <= static_cast<int>(kMargin) &&
              kMadeAfter[1] <= static_cast<int>(kMargin));

// The taps of one step: tap j weighs the points j + 1/2 before and after the halfway point.
std::vector<float> halfway_taps(const HalfBandStep& step) {
  std::vector<float> taps(static_cast<size_t>(step.half_taps));
  const double reach = step.half_taps + 0.5;  // half the window's width, in points
  for (int j = 0; j < step.half_taps; ++j) {
    const double u = j + 0.5;
    const double sinc = std::sin(std::numbers::pi * u) / (std::numbers::pi * u);
    taps[static_cast<size_t>(j)] = static_cast<float>(sinc * kaiser_window(u / reach, step.beta));
  }
  return taps;
}

const std::array<std::vector<float>, 3>& step_taps() {
  static const std::array<std::vector<float>, 3> taps = {
      halfway_taps(kSteps[0]), halfway_taps(kSteps[1]), halfway_taps(kSteps[2])};
  return taps;
}

// Rounds towards minus infinity, for point indices before a frame.
constexpr int floor_div(int a, int b) { return a >= 0 ? a / b : -((-a + b - 1) / b); }

// The points of one channel over a piece: point[p] points at frame 0's point p / 8 of a frame
// after it, so that point[p][k] lies at k + p / 8; point[0] is the channel's frames themselves.
using PhasePoints = std::array<const float*, kOversampling>;

// Step `step`: the points halfway between the 2^step points of each interval so far, for the
// frames -kMadeBefore[step + 1] ... count - 1 + kMadeAfter[step + 1], into `made` (one array per
// new point, at the positions between the old ones).
void make_halfway_points(int step, PhasePoints& point, size_t count, float* made) {
  const int points = 1 << step;
  const int spacing = kOversampling / points;  // eighths between the points so far
  const std::vector<float>& taps = step_taps()[static_cast<size_t>(step)];
  const ptrdiff_t first = -kMadeBefore[static_cast<size_t>(step) + 1];
  const ptrdiff_t end = static_cast<ptrdiff_t>(count) + kMadeAfter[static_cast<size_t>(step) + 1];
  std::array<const float*, 2 * kMostHalfTaps> taken;  // the points each tap takes, in pairs
  for (int p = 0; p < points; ++p) {
    float* out = made + static_cast<size_t>(p) * kPhaseLength + kMargin;
    // The sequence of points so far, point m = points x k + p; tap j takes m - j and m + 1 + j.
    for (size_t j = 0; j < taps.size(); ++j) {
      const int left = p - static_cast<int>(j);
      const int right = p + 1 + static_cast<int>(j);
      const int left_frame = floor_div(left, points);
      const int right_frame = floor_div(right, points);
      taken[2 * j] = point[static_cast<size_t>((left - left_frame * points) * spacing)] + left_frame;
      taken[2 * j + 1] =
          point[static_cast<size_t>((right - right_frame * points) * spacing)] + right_frame;
    }
    std::fill(out + first, out + end, 0.0f);
    active_kernels().add_tap_pairs(taps.data(), taps.size(), taken.data(), first, end, out);
    point[static_cast<size_t>(p * spacing + spacing / 2)] = out;
  }
}

// The peak at a point between the points `before` and `after`: its magnitude, or where the wave
// turns there (no lower than either neighbour), the top of the parabola through the three. The
// parabola's rise is worked out in every case (its divisor kept off 0), and kept or dropped by its
// bits, the turn told by the magnitudes' bits (non-negative floats order as their bits do): with
// no branch and no comparison of floats, a loop over frames runs several of them side by side.
inline float turn_peak(float before, float at, float after) {
  const float b = std::fabs(before);
  const float a = std::fabs(at);
  const float c = std::fabs(after);
  const float bend = (a - b) + (a - c);
  const float slope = c - b;
  const float rise = slope * slope / std::max(8.0f * bend, 1e-30f);
  const int32_t turns = -static_cast<int32_t>(std::bit_cast<int32_t>(a) >=
                                               std::bit_cast<int32_t>(std::max(b, c)));
  return a + std::bit_cast<float>(std::bit_cast<int32_t>(rise) & turns);
}

// The eight points of every frame interval of one channel for `count` frames (and one frame on
// each side): `x` points at the first frame, with kPeakTapsBefore frames before it and
// kPeakTapsAfter after the last; `scratch` holds 7 x kPhaseLength values for the new points.
PhasePoints oversample(const float* x, size_t count, float* scratch) {
  PhasePoints point{};
  point[0] = x;
  make_halfway_points(0, point, count, scratch);
  make_halfway_points(1, point, count, scratch + kPhaseLength);
  make_halfway_points(2, point, count, scratch + 3 * kPhaseLength);
  return point;
}

// Raises out[k] to the peak of frame interval k of one channel, for `count` frames
// (raise_to_interval_peaks). `x` points at the first frame, with kPeakTapsBefore frames before it
// and kPeakTapsAfter after the last; `scratch` holds 7 x kPhaseLength values.
void oversampled_interval_peaks(const float* x, size_t count, float* scratch, float* out) {
  const PhasePoints point = oversample(x, count, scratch);
  const float* const around[kOversampling + 2] = {point[7] - 1, point[0], point[1], point[2],
                                                  point[3],     point[4], point[5], point[6],
                                                  point[7],     point[0] + 1};
  active_kernels().raise_to_interval_peaks(around, count, out);
}

// No point between the frames exceeds the highest magnitude of the frames in reach times this:
// the largest sum of weight magnitudes that the steps give any eighth point, found by running
// them over one frame of 1, times 9 / 8 for a parabola's top, a little raised against rounding.
float reach_gain() {
  static const float gain = [] {
    constexpr size_t kFrames = kPeakTapsBefore + kPeakTapsAfter + 1;
    static_assert(kFrames <= kPiece);
    std::vector<float> x(kPeakTapsBefore + kFrames + kPeakTapsAfter, 0.0f);
    x[kPeakTapsBefore + kPeakTapsAfter] = 1.0f;
    std::vector<float> scratch(7 * kPhaseLength, 0.0f);
    const PhasePoints point = oversample(x.data() + kPeakTapsBefore, kFrames, scratch.data());
    double most = 1.0;
    for (const float* phase : point) {
      double sum = 0.0;
      for (size_t k = 0; k < kFrames; ++k) sum += std::fabs(phase[k]);
      most = std::max(most, sum);
    }
    return static_cast<float>(most * 9.0 / 8.0 * 1.001);
  }();
  return gain;
}

}  // namespace

void raise_to_interval_peaks(const float* const* around, size_t count, float* out) {
  const float *const a0 = around[0], *const a1 = around[1], *const a2 = around[2];
  const float *const a3 = around[3], *const a4 = around[4], *const a5 = around[5];
  const float *const a6 = around[6], *const a7 = around[7], *const a8 = around[8];
  const float* const a9 = around[9];
  for (size_t k = 0; k < count; ++k) {
    const float first =
        std::max(std::max(turn_peak(a0[k], a1[k], a2[k]), turn_peak(a1[k], a2[k], a3[k])),
                 std::max(turn_peak(a2[k], a3[k], a4[k]), turn_peak(a3[k], a4[k], a5[k])));
    const float second =
        std::max(std::max(turn_peak(a4[k], a5[k], a6[k]), turn_peak(a5[k], a6[k], a7[k])),
                 std::max(turn_peak(a6[k], a7[k], a8[k]), turn_peak(a7[k], a8[k], a9[k])));
    out[k] = std::max(out[k], std::max(first, second));
  }
}

OversampledPeaks::OversampledPeaks(int channels) : channels_(channels) {
  start_with_silence(history_, channels_, kPeakTapsBefore);
}

void OversampledPeaks::add(const float* frames, size_t count, std::vector<float>& peaks) {
  append_by_channel(frames, count, channels_, history_);
  answer(peaks);
}

void OversampledPeaks::finish(std::vector<float>& peaks) {
  const float silence[2 * kPeakTapsAfter] = {};
  add(silence, kPeakTapsAfter, peaks);
}

void OversampledPeaks::answer(std::vector<float>& peaks) {
  constexpr size_t kReach = kPeakTapsBefore + kPeakTapsAfter;
  const size_t held = history_.held;
  if (held <= kReach) return;
  const size_t ready = held - kReach;  // frames whose whole reach is held
  const size_t first = peaks.size();
  peaks.resize(first + ready, 0.0f);
  float* out = peaks.data() + first;
  for (int c = 0; c < channels_; ++c) {
    const float* x = history_.samples[c].data() + kPeakTapsBefore;
    for (size_t k = 0; k < ready; ++k) out[k] = std::max(out[k], std::fabs(x[k]));
  }
  // Piece by piece, the interpolation only where a point between the frames could reach the
  // threshold.
  scratch_.resize(7 * kPhaseLength);
  const float gain = reach_gain();
  for (size_t start = 0; start < ready; start += kPiece) {
    const size_t count = std::min(kPiece, ready - start);
    if (threshold_ > 0.0f) {
      // Counted rather than the highest taken, which runs several frames side by side.
      const float limit = threshold_ / gain;
      int above = 0;
      for (int c = 0; c < channels_; ++c) {
        const float* x = history_.samples[c].data() + start;
        for (size_t k = 0; k < count + kReach; ++k) above += std::fabs(x[k]) > limit ? 1 : 0;
      }
      if (above == 0) continue;
    }
    for (int c = 0; c < channels_; ++c) {
      oversampled_interval_peaks(history_.samples[c].data() + kPeakTapsBefore + start, count,
                                 scratch_.data(), out + start);
    }
  }
  drop_front(history_, channels_, ready);
}

void TruePeakMeter::add(const float* frames, size_t count) {
  // Only peaks above the highest so far can change the answer.
  peaks_.set_threshold(highest_);
  peaks_.add(frames, count, answers_);
  take();
}

float TruePeakMeter::finish() {
  peaks_.set_threshold(highest_);
  peaks_.finish(answers_);
  take();
  return highest_;
}

void TruePeakMeter::take() {
  // Four running maxima side by side rather than one chain; the highest of them is the same.
  float highest[4] = {highest_, highest_, highest_, highest_};
  const size_t count = answers_.size();
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    for (size_t lane = 0; lane < 4; ++lane) {
      highest[lane] = std::max(highest[lane], answers_[i + lane]);
    }
  }
  for (; i < count; ++i) highest[0] = std::max(highest[0], answers_[i]);
  highest_ = std::max(std::max(highest[0], highest[1]), std::max(highest[2], highest[3]));
  answers_.clear();
}

double level_db(double linear) { return 20.0 * std::log10(linear); }

double db_to_linear(double db) { return std::pow(10.0, db / 20.0); }

}  // namespace zelmar
