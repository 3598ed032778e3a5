// The portable level's frame loop (portable.h): run_frame_loop (dsp/block/dynamics.h) by chunks
// of frames. Gives the same bits as run_frame_loop.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "dsp/block/dynamics.h"
#include "dsp/block/frame_lanes.h"
#include "dsp/constants.h"
#include "dsp/precision.h"
#include "dsp/samples.h"
#include "dsp/state.h"
#include "simd/portable/portable.h"

namespace zelmar::portable {
namespace {

constexpr int N = BLOCK_FRAMES;
constexpr int kChunk = 256;  // frames per chunk: the chunk's arrays stay in the first-level cache
static_assert(N % kChunk == 0, "chunks tile the block");
constexpr double kOutputScale = 32767.0;

// Lanes of the four envelopes, in the order hi_left, lo_left, hi_right, lo_right.
constexpr int kLanes = 4;

struct Envelope {
  float gain;
  float release_step;
  double attack_coef;  // share of the distance to the target, widened
  double keep_share;   // 1 - attack_coef
  double linear_step;  // 0.023 / attack time, in double as the linear attack forms it
};

// envelope_step with the target |threshold / x| of this sample given: one + - * / of two floats
// rounded to single precision is the single-precision operation, so the target is the float
// quotient. "|gain x| >= threshold and target < gain" reduces to "target < gain": for a
// single-precision gain, target < gain implies |threshold / x| <= gain, that is
// |gain x| >= threshold (gain x is exact in double precision); with x or the threshold zero,
// infinite or not a number both sides agree as well.
template <bool kLogarithmic>
inline void advance(Envelope& e, float target) {
  float gain = e.gain;
  // Release: the double sum passes 1 exactly when its rounding passes 1 or rounds to 1, and
  // either way the gain becomes 1.
  if (gain < 1.0f) gain = std::min(gain + e.release_step, 1.0f);
  if (target < gain) {
    if (kLogarithmic) {
      gain = to_single(e.keep_share * wide(gain) + e.attack_coef * wide(target));
    } else {
      const double lowered = wide(gain) - e.linear_step;
      gain = lowered < wide(target) ? target : to_single(lowered);
    }
  }
  e.gain = gain;
}

// to_output_sample of a number whose magnitude is below 1: for 16-bit samples no saturation and no
// NaN to look for.
template <class Sample>
inline Sample sample_below_full_scale(float y) {
  if constexpr (sample_type_of<Sample>() == SampleType::int16) {
    return static_cast<int16_t>(static_cast<int32_t>(wide(y) * kOutputScale));
  } else {
    return to_float_sample(wide(y));
  }
}

// True when every envelope rests at exactly 1 and no sample of the chunk reaches its lane's
// threshold: then no frame of the chunk changes a gain. With a gain of 1 the release leaves it
// alone and the attack test |1 x| >= threshold is false for every sample (a NaN never reaches).
inline bool at_rest(const Envelope (&envelopes)[kLanes], const float (&threshold)[kLanes],
                    const float* const (&band)[kLanes]) {
  for (const Envelope& e : envelopes) {
    if (e.gain != 1.0f) return false;
  }
  int reaching = 0;
  for (int lane = 0; lane < kLanes; ++lane) {
    for (int f = 0; f < kChunk; ++f) reaching += std::fabs(band[lane][f]) >= threshold[lane];
  }
  return reaching == 0;
}

struct Chunk {
  float narrowed[2][kChunk];      // bass width applied: left, right
  float target[kLanes][kChunk];   // |threshold / band sample| per lane
  float gain[kLanes][kChunk];     // envelope gains after each frame
};

// With kRecord, `deepest` (each lane at 1 on entry) receives the lowest gain of each lane per half
// window, frame after frame as run_frame_loop takes it; chunks at rest keep every gain at 1 and
// change nothing, and a chunk never straddles the halves.
template <bool kLogarithmic, bool kRecord, class Sample>
void frame_loop(const FrameLoopParams& p, FrameGains& gains, float* work_left, float* work_right,
                const float* low_left, const float* low_right, Sample* out,
                WindowDeepestGains* deepest) {
  static_assert((N / 2) % kChunk == 0, "chunks tile each half window");
  const double width = p.width;
  Envelope envelopes[kLanes];
  for (int lane = 0; lane < kLanes; ++lane) {
    envelopes[lane] = Envelope{gains.envelope[lane], p.release_step[lane], wide(p.attack_coef[lane]),
                               1.0 - wide(p.attack_coef[lane]), p.linear_step[lane]};
  }
  const double hi_gain = wide(p.band_gain[0]);
  const double lo_gain = wide(p.band_gain[1]);
  float limit_left = gains.limit_left;
  float limit_right = gains.limit_right;
  Chunk chunk;

  for (int start = 0; start < N; start += kChunk) {
    const float* high[2] = {work_left + start, work_right + start};
    const float* low[2] = {low_left + start, low_right + start};
    // Bass width: the frame's mid, (l + r) x 0.5 x (1 - width), rounded, then each side.
    for (int f = 0; f < kChunk; ++f) {
      const double ll = wide(low[0][f]);
      const double lr = wide(low[1][f]);
      const double mid = wide(to_single((ll + lr) * 0.5 * (1.0 - width)));
      chunk.narrowed[0][f] = to_single(width * ll + mid);
      chunk.narrowed[1][f] = to_single(width * lr + mid);
    }
    const float* band[kLanes] = {high[0], chunk.narrowed[0], high[1], chunk.narrowed[1]};
    if (at_rest(envelopes, p.threshold, band)) {
      // Every gain is 1, and a band gain times 1 is the band gain: y = hi_gain h + lo_gain l'.
      for (int side = 0; side < 2; ++side) {
        float* mix = side == 0 ? work_left + start : work_right + start;
        const float* narrowed = chunk.narrowed[side];
        for (int f = 0; f < kChunk; ++f) {
          mix[f] = to_single(hi_gain * wide(mix[f]) + lo_gain * wide(narrowed[f]));
        }
      }
    } else {
      for (int lane = 0; lane < kLanes; ++lane) {
        const float threshold = p.threshold[lane];
        for (int f = 0; f < kChunk; ++f) {
          chunk.target[lane][f] = std::fabs(threshold / band[lane][f]);
        }
      }
      for (int f = 0; f < kChunk; ++f) {
        for (int lane = 0; lane < kLanes; ++lane) {
          advance<kLogarithmic>(envelopes[lane], chunk.target[lane][f]);
          chunk.gain[lane][f] = envelopes[lane].gain;
        }
      }
      if constexpr (kRecord) {
        // In frame order: of a +0 and a -0, the first one stays.
        float* record = start < N / 2 ? deepest->first_half : deepest->second_half;
        for (int lane = 0; lane < kLanes; ++lane) {
          for (int f = 0; f < kChunk; ++f) {
            if (chunk.gain[lane][f] < record[lane]) record[lane] = chunk.gain[lane][f];
          }
        }
      }
      // Mixes y = hi_gain g_h h + lo_gain g_l l' per channel, kept in the work arrays.
      for (int side = 0; side < 2; ++side) {
        float* mix = side == 0 ? work_left + start : work_right + start;
        const float* gain_high = chunk.gain[2 * side];
        const float* gain_low = chunk.gain[2 * side + 1];
        const float* narrowed = chunk.narrowed[side];
        for (int f = 0; f < kChunk; ++f) {
          mix[f] = to_single(hi_gain * wide(gain_high[f]) * wide(mix[f]) +
                             lo_gain * wide(gain_low[f]) * wide(narrowed[f]));
        }
      }
    }
    // Limiters at rest (gain exactly 1) pass every mix below the ceiling unchanged.
    const float* mix_left = work_left + start;
    const float* mix_right = work_right + start;
    Sample* samples = out + 2 * start;
    int below = 0;
    for (int f = 0; f < kChunk; ++f) {
      below += std::fabs(mix_left[f]) < LIMIT_CEILING;
      below += std::fabs(mix_right[f]) < LIMIT_CEILING;
    }
    if (below == 2 * kChunk && limit_left == 1.0f && limit_right == 1.0f) {
      for (int f = 0; f < kChunk; ++f) {
        samples[2 * f] = sample_below_full_scale<Sample>(mix_left[f]);
        samples[2 * f + 1] = sample_below_full_scale<Sample>(mix_right[f]);
      }
    } else {
      for (int f = 0; f < kChunk; ++f) {
        samples[2 * f] = to_output_sample<Sample>(limiter_step(limit_left, mix_left[f]));
        samples[2 * f + 1] = to_output_sample<Sample>(limiter_step(limit_right, mix_right[f]));
      }
    }
  }
  for (int lane = 0; lane < kLanes; ++lane) gains.envelope[lane] = envelopes[lane].gain;
  gains.limit_left = limit_left;
  gains.limit_right = limit_right;
}

}  // namespace

void run_frame_loop(ProcessorState& state, const BlockSettings& settings,
                    const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest) {
  run_frame_pass(state, settings, coefficients, deepest,
                 [](auto logarithmic, auto record, auto&&... arguments) {
                   frame_loop<decltype(logarithmic)::value, decltype(record)::value>(
                       arguments...);
                 });
}

}  // namespace zelmar::portable
