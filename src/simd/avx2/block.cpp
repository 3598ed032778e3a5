// The block processor's kernels with AVX2 (4 doubles or 4 floats per vector), compiled with
// -mavx2 and without FMA. Each kernel names the readable code whose bits it reproduces.
//
// One +, -, * or / of two single-precision values formed in double precision and rounded to single
// precision equals the single-precision operation, so such steps run in float lanes; every other
// expression runs in double lanes in the readable code's order and is rounded where it rounds.
#include <immintrin.h>

#include "dsp/block/dynamics.h"
#include "dsp/block/frame_lanes.h"
#include "dsp/block/plan.h"
#include "dsp/block/shaping.h"
#include "dsp/block/shaping_planned.h"
#include "dsp/precision.h"
#include "dsp/settings.h"
#include "dsp/state.h"
#include "simd/avx2/avx2.h"
#include "simd/avx2/lanes.h"
#include "simd/shape_lanes.h"

namespace zelmar::avx2 {
namespace {

constexpr int N = BLOCK_FRAMES;

// Rounds every lane to single precision and widens it again (to_single, then wide).
inline __m256d round_single(__m256d x) { return _mm256_cvtps_pd(_mm256_cvtpd_ps(x)); }

inline __m256d load_wide(const float* p) { return _mm256_cvtps_pd(_mm_loadu_ps(p)); }

// to_sample16 of four values: NaN gives 0, the rest times 32767, saturated, truncated.
inline __m128i samples16(__m256d z) {
  __m256d v = _mm256_mul_pd(z, _mm256_set1_pd(32767.0));
  v = _mm256_and_pd(v, _mm256_cmp_pd(v, v, _CMP_ORD_Q));
  v = _mm256_min_pd(v, _mm256_set1_pd(32767.0));
  v = _mm256_max_pd(v, _mm256_set1_pd(-32768.0));
  return _mm256_cvttpd_epi32(v);
}

// Stores the samples of four frames, interleaved left, right.
inline void store_frames16(__m128i left, __m128i right, int16_t* out) {
  const __m128i first = _mm_unpacklo_epi32(left, right);
  const __m128i second = _mm_unpackhi_epi32(left, right);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(first, second));
}

// The float path's 32767 / 32768 (to_float_sample in dsp/samples.h).
inline __m256d float_output_scale() { return _mm256_set1_pd(32767.0 / 32768.0); }

inline void store_frames_float(__m128 left, __m128 right, float* out) {
  _mm_storeu_ps(out, _mm_unpacklo_ps(left, right));
  _mm_storeu_ps(out + 4, _mm_unpackhi_ps(left, right));
}

}  // namespace

// split_channels (dsp/samples.h). A 16-bit sample is exact in single precision, so sample x scale
// rounded is one float product.
void split_channels(const int16_t* window, float scale, int frames, float* left, float* right) {
  const __m256 factor = _mm256_set1_ps(scale);
  const __m256i split = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  for (int i = 0; i < frames; i += 4) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(window + 2 * i));
    const __m256 values = _mm256_mul_ps(_mm256_cvtepi32_ps(_mm256_cvtepi16_epi32(four)), factor);
    const __m256 channels = _mm256_permutevar8x32_ps(values, split);
    _mm_storeu_ps(left + i, _mm256_castps256_ps128(channels));
    _mm_storeu_ps(right + i, _mm256_extractf128_ps(channels, 1));
  }
}

// split_float_channels (dsp/samples.h): a float times a float rounded once is the float product.
void split_float_channels(const float* window, float scale, int frames, float* left,
                          float* right) {
  const __m256 factor = _mm256_set1_ps(scale);
  for (int i = 0; i < frames; i += 4) {
    const __m256 values = _mm256_mul_ps(_mm256_loadu_ps(window + 2 * i), factor);
    // Frames 0, 1 in the low half, 2, 3 in the high half: l0 r0 l1 r1 | l2 r2 l3 r3.
    const __m256 evens = _mm256_shuffle_ps(values, values, _MM_SHUFFLE(3, 1, 2, 0));
    const __m256d ordered = _mm256_permute4x64_pd(_mm256_castps_pd(evens), _MM_SHUFFLE(3, 1, 2, 0));
    const __m256 channels = _mm256_castpd_ps(ordered);
    _mm_storeu_ps(left + i, _mm256_castps256_ps128(channels));
    _mm_storeu_ps(right + i, _mm256_extractf128_ps(channels, 1));
  }
}

void shape_spectrum(const BlockPlan& plan, float* left, float* right, float* low_left,
                    float* low_right) {
  shape_lanes::shape_spectrum<Avx2>(plan, left, right, low_left, low_right);
}

void scale_by_table(const double* factors, float* left, float* right) {
  for (int i = 0; i < N; i += 4) {
    const __m256d f = _mm256_loadu_pd(factors + i);
    _mm_storeu_ps(left + i, _mm256_cvtpd_ps(_mm256_mul_pd(load_wide(left + i), f)));
    _mm_storeu_ps(right + i, _mm256_cvtpd_ps(_mm256_mul_pd(load_wide(right + i), f)));
  }
}

void interleave_samples16(const float* left, const float* right, int16_t* out) {
  for (int j = 0; j < N; j += 4) {
    store_frames16(samples16(load_wide(left + j)), samples16(load_wide(right + j)), out + 2 * j);
  }
}

namespace {

// The bass width of four frames: narrowed low-band samples of both channels.
inline void narrow_bass(const float* low_left, const float* low_right, int j, __m256d width,
                        __m128& narrowed_left, __m128& narrowed_right) {
  const __m256d ll = load_wide(low_left + j);
  const __m256d lr = load_wide(low_right + j);
  const __m256d mid_factor = _mm256_sub_pd(_mm256_set1_pd(1.0), width);
  const __m256d mid = round_single(
      _mm256_mul_pd(_mm256_mul_pd(_mm256_add_pd(ll, lr), _mm256_set1_pd(0.5)), mid_factor));
  narrowed_left = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(width, ll), mid));
  narrowed_right = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(width, lr), mid));
}

// Per-lane constants of envelope_step, lanes hi_left, lo_left, hi_right, lo_right.
struct EnvelopeLanes {
  __m128 release_step;
  __m256d keep_share;      // 1 - attack_coef
  __m256d attack_coef;
  __m256d linear_step;
};

// Whether the gains stay within 0..1 whatever the band samples: every release step is at least 0,
// no attack can raise a gain (a coefficient or linear step of at least 0) and every gain starts at
// most at 1. Then the release of a gain of 1, min(1 + step, 1), is 1 by itself.
inline bool gains_stay_bounded(const FrameLoopParams& p, const FrameGains& gains) {
  for (int lane = 0; lane < 4; ++lane) {
    const bool attack_lowers =
        p.logarithmic ? p.attack_coef[lane] >= 0.0f : p.linear_step[lane] >= 0.0;
    if (!(p.release_step[lane] >= 0.0f) || !attack_lowers || !(gains.envelope[lane] <= 1.0f)) {
      return false;
    }
  }
  return true;
}

// envelope_step on four lanes, `target` the lanes' |T / x|. The attack test |g x| >= T followed by
// "target < g" reduces to "target < g" alone: target = |T / x| rounded, and for a gain g that is a
// single-precision value, target < g implies |T / x| <= g, that is |g x| >= T (g x is exact in
// double precision); with x or T zero, infinite or not a number both sides agree as well. The
// release: the double sum passes 1 exactly when its rounding passes 1 or rounds to 1, and either
// way the gain becomes 1; with kBounded (gains_stay_bounded) a gain of 1 needs no test of its own.
// `attacked` collects the lanes that attacked.
template <bool kLogarithmic, bool kBounded, bool kSkipQuiet>
inline __m128 envelope_lanes(__m128 gain, __m128 target, const EnvelopeLanes& e,
                             __m128& attacked) {
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 raised = _mm_min_ps(one, _mm_add_ps(gain, e.release_step));
  gain = kBounded ? raised : _mm_blendv_ps(gain, raised, _mm_cmplt_ps(gain, one));
  const __m128 attack = _mm_cmplt_ps(target, gain);
  attacked = _mm_or_ps(attacked, attack);
  // Frames where no lane attacks come in runs: there, leaving out the attack's conversions
  // (kSkipQuiet) shortens the chain from frame to frame by more than the mispredicted branches
  // cost.
  if (kSkipQuiet && _mm_movemask_ps(attack) == 0) return gain;
  const __m256d target_wide = _mm256_cvtps_pd(target);
  const __m256d gain_wide = _mm256_cvtps_pd(gain);
  __m128 lowered;
  if (kLogarithmic) {
    lowered = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_mul_pd(e.keep_share, gain_wide),
                                            _mm256_mul_pd(e.attack_coef, target_wide)));
  } else {
    const __m256d step = _mm256_sub_pd(gain_wide, e.linear_step);
    lowered = _mm256_cvtpd_ps(
        _mm256_blendv_pd(step, target_wide, _mm256_cmp_pd(step, target_wide, _CMP_LT_OQ)));
  }
  return _mm_blendv_ps(gain, lowered, attack);
}

// Both mixes of four frames, y = hi_gain g_h h + lo_gain g_l l' per channel, in that order and
// rounded; the gains are per frame (lanes), the band gains broadcast.
inline void mix_frames(__m128 gain_hl, __m128 gain_ll, __m128 gain_hr, __m128 gain_lr,
                       const __m128 x[4], __m256d hi_gain, __m256d lo_gain, __m128& mix_left,
                       __m128& mix_right) {
  const __m256d left = _mm256_add_pd(
      _mm256_mul_pd(_mm256_mul_pd(hi_gain, _mm256_cvtps_pd(gain_hl)), _mm256_cvtps_pd(x[0])),
      _mm256_mul_pd(_mm256_mul_pd(lo_gain, _mm256_cvtps_pd(gain_ll)), _mm256_cvtps_pd(x[1])));
  const __m256d right = _mm256_add_pd(
      _mm256_mul_pd(_mm256_mul_pd(hi_gain, _mm256_cvtps_pd(gain_hr)), _mm256_cvtps_pd(x[2])),
      _mm256_mul_pd(_mm256_mul_pd(lo_gain, _mm256_cvtps_pd(gain_lr)), _mm256_cvtps_pd(x[3])));
  mix_left = _mm256_cvtpd_ps(left);
  mix_right = _mm256_cvtpd_ps(right);
}

// limiter_step and to_output_sample of four frames of both channels, step by step: the rare case,
// kept out of the frame loops so that their code stays small.
template <class Sample>
[[gnu::noinline, gnu::cold]] void limit_frames_by_steps(__m128 mix_left, __m128 mix_right,
                                                       float& limit_left, float& limit_right,
                                                       Sample* out) {
  alignas(16) float left[4];
  alignas(16) float right[4];
  _mm_store_ps(left, mix_left);
  _mm_store_ps(right, mix_right);
  for (int f = 0; f < 4; ++f) {
    out[2 * f] = to_output_sample<Sample>(limiter_step(limit_left, left[f]));
    out[2 * f + 1] = to_output_sample<Sample>(limiter_step(limit_right, right[f]));
  }
}

// to_sample16 of four values whose magnitudes are below 1 (no saturation, no NaN): times 32767,
// truncated.
inline __m128i samples16_below_full_scale(__m128 y) {
  return _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_cvtps_pd(y), _mm256_set1_pd(32767.0)));
}

// The output samples of four frames whose magnitudes are below 1, stored interleaved: 16-bit,
// or float (to_float_sample with no NaN to look for).
inline void store_below_full_scale(__m128 left, __m128 right, int16_t* out) {
  store_frames16(samples16_below_full_scale(left), samples16_below_full_scale(right), out);
}
inline void store_below_full_scale(__m128 left, __m128 right, float* out) {
  store_frames_float(_mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(left), float_output_scale())),
                     _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_cvtps_pd(right), float_output_scale())),
                     out);
}

// limiter_step and to_output_sample of four frames of both channels. A limiter gain of exactly 1
// stays 1 and passes y unchanged while |y| stays under the ceiling, which is the common case and
// needs no steps (a NaN takes the steps).
template <class Sample>
inline void limit_frames(__m128 mix_left, __m128 mix_right, float& limit_left, float& limit_right,
                         Sample* out) {
  if (limit_left == 1.0f && limit_right == 1.0f) {
    const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
    const __m128 ceiling = _mm_set1_ps(LIMIT_CEILING);
    const __m128 below = _mm_and_ps(_mm_cmplt_ps(_mm_and_ps(mix_left, abs_mask), ceiling),
                                    _mm_cmplt_ps(_mm_and_ps(mix_right, abs_mask), ceiling));
    if (_mm_movemask_ps(below) == 0xF) {
      store_below_full_scale(mix_left, mix_right, out);
      return;
    }
  }
  limit_frames_by_steps(mix_left, mix_right, limit_left, limit_right, out);
}

// Frames that the track of frame_pass holds: a power of two, at least the lag plus one group.
constexpr int kTrackFrames = 16;

// Slot of frame j (a multiple of 4) in a row of the track.
inline int track_slot(int j) { return j & (kTrackFrames - 1); }

// Mixes and limits frames j .. j + 3 from the gains and narrowed bands in the track (frame_pass).
template <class Sample>
inline void mix_and_limit(int j, __m256d hi_gain, __m256d lo_gain, FrameGains& gains,
                          float* work_left, float* work_right, const float* track, Sample* out) {
  const float* slot = track + track_slot(j);
  const __m128 x[4] = {_mm_loadu_ps(work_left + j), _mm_load_ps(slot + 4 * kTrackFrames),
                       _mm_loadu_ps(work_right + j), _mm_load_ps(slot + 5 * kTrackFrames)};
  __m128 mix_left;
  __m128 mix_right;
  mix_frames(_mm_load_ps(slot), _mm_load_ps(slot + kTrackFrames),
             _mm_load_ps(slot + 2 * kTrackFrames), _mm_load_ps(slot + 3 * kTrackFrames), x,
             hi_gain, lo_gain, mix_left, mix_right);
  _mm_storeu_ps(work_left + j, mix_left);
  _mm_storeu_ps(work_right + j, mix_right);
  limit_frames(mix_left, mix_right, gains.limit_left, gains.limit_right, out + 2 * j);
}

// Frames of one stretch that the frame loop tries to pass at rest (frame_pass).
constexpr int kRestFrames = 64;

// The bands of one stretch at rest: the narrowed low bands, left and right.
struct RestStretch {
  alignas(32) float narrowed[2][kRestFrames];
};

// True when no band sample of frames j .. j + kRestFrames - 1 reaches its threshold, with the
// narrowed low bands left in `stretch`: with every envelope gain at exactly 1 the release leaves
// each gain alone and the attack test |1 x| >= T fails (a NaN never reaches), so no gain changes.
inline bool stretch_at_rest(const float* work_left, const float* work_right, const float* low_left,
                            const float* low_right, int j, __m256d width, __m128 hi_thresh,
                            __m128 lo_thresh, RestStretch& stretch) {
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  __m128 reach = _mm_setzero_ps();
  for (int f = 0; f < kRestFrames; f += 4) {
    __m128 narrowed_left;
    __m128 narrowed_right;
    narrow_bass(low_left, low_right, j + f, width, narrowed_left, narrowed_right);
    _mm_store_ps(stretch.narrowed[0] + f, narrowed_left);
    _mm_store_ps(stretch.narrowed[1] + f, narrowed_right);
    reach = _mm_or_ps(reach, _mm_or_ps(
        _mm_or_ps(_mm_cmpge_ps(_mm_and_ps(_mm_loadu_ps(work_left + j + f), abs_mask), hi_thresh),
                  _mm_cmpge_ps(_mm_and_ps(_mm_loadu_ps(work_right + j + f), abs_mask), hi_thresh)),
        _mm_or_ps(_mm_cmpge_ps(_mm_and_ps(narrowed_left, abs_mask), lo_thresh),
                  _mm_cmpge_ps(_mm_and_ps(narrowed_right, abs_mask), lo_thresh))));
  }
  return _mm_movemask_ps(reach) == 0;
}

// Mixes and limits the frames of a stretch at rest: with every gain 1, hi_gain x 1 is hi_gain and
// the mix is y = hi_gain h + lo_gain l' per channel.
template <class Sample>
inline void mix_stretch_at_rest(int j, __m256d hi_gain, __m256d lo_gain, FrameGains& gains,
                                float* work_left, float* work_right, const RestStretch& stretch,
                                Sample* out) {
  for (int f = 0; f < kRestFrames; f += 4) {
    float* high_left = work_left + j + f;
    float* high_right = work_right + j + f;
    const __m128 mix_left = _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_mul_pd(hi_gain, load_wide(high_left)),
                      _mm256_mul_pd(lo_gain, load_wide(stretch.narrowed[0] + f))));
    const __m128 mix_right = _mm256_cvtpd_ps(
        _mm256_add_pd(_mm256_mul_pd(hi_gain, load_wide(high_right)),
                      _mm256_mul_pd(lo_gain, load_wide(stretch.narrowed[1] + f))));
    _mm_storeu_ps(high_left, mix_left);
    _mm_storeu_ps(high_right, mix_right);
    limit_frames(mix_left, mix_right, gains.limit_left, gains.limit_right, out + 2 * (j + f));
  }
}

// The frame loop. The envelopes run frame after frame; their gains after frame j go to the track
// at row b (hL, lL', hR, lR'), the narrowed low bands at rows 4 and 5, slot track_slot(j). The mix
// and the limiters of each group of four frames follow two groups later, from the track: they do
// not feed the envelopes, and interleaved this way their work fills the time the envelopes' chain
// of dependent steps leaves free. A stretch of kRestFrames frames that starts with every gain at
// 1 and in which no sample reaches its threshold leaves every gain at 1: its frames are mixed
// straight away, after the frames still waiting in the track.
// With kRecord, `deepest` receives the lowest gain of each lane per half window, taken frame
// after frame as run_frame_loop takes it (frames where every gain is 1 change nothing). kBounded:
// gains_stay_bounded holds.
template <bool kLogarithmic, bool kRecord, bool kBounded, class Sample>
void frame_pass(const FrameLoopParams& p, FrameGains& gains, float* work_left, float* work_right,
                const float* low_left, const float* low_right, Sample* out,
                WindowDeepestGains* deepest) {
  constexpr int kLag = 8;  // frames between a group's envelopes and its mix
  static_assert(kTrackFrames >= kLag + 4, "the track must hold every frame not yet mixed");
  alignas(16) float track[6 * kTrackFrames];
  const __m256d hi_gain = _mm256_set1_pd(p.band_gain[0]);
  const __m256d lo_gain = _mm256_set1_pd(p.band_gain[1]);
  EnvelopeLanes e;
  e.release_step = _mm_loadu_ps(p.release_step);
  e.attack_coef = _mm256_cvtps_pd(_mm_loadu_ps(p.attack_coef));
  e.keep_share = _mm256_sub_pd(_mm256_set1_pd(1.0), e.attack_coef);
  e.linear_step = _mm256_loadu_pd(p.linear_step);
  const __m256d width = _mm256_set1_pd(p.width);
  const __m128 one = _mm_set1_ps(1.0f);
  const __m128 abs_mask = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
  const __m128 hi_thresh = _mm_set1_ps(p.threshold[0]);
  const __m128 lo_thresh = _mm_set1_ps(p.threshold[1]);
  // The thresholds of x[0] and x[1], or of x[2] and x[3], side by side.
  const __m256 band_thresholds = _mm256_set_m128(lo_thresh, hi_thresh);
  const __m256 wide_abs_mask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  __m128 gain = _mm_loadu_ps(gains.envelope);
  __m128 deepest_now = one;
  bool dense = false;
  int mixed_until = 0;  // the frames before this one are mixed
  RestStretch stretch;
  static_assert(N % kRestFrames == 0 && kRestFrames % 4 == 0, "stretches tile the window");
  for (int j = 0; j < N; j += 4) {
    if constexpr (kRecord) {
      if (j == N / 2) {
        _mm_storeu_ps(deepest->first_half, deepest_now);
        deepest_now = one;
      }
    }
    if (j % kRestFrames == 0 && _mm_movemask_ps(_mm_cmpeq_ps(gain, one)) == 0xF &&
        stretch_at_rest(work_left, work_right, low_left, low_right, j, width, hi_thresh,
                        lo_thresh, stretch)) {
      for (; mixed_until < j; mixed_until += 4) {
        mix_and_limit(mixed_until, hi_gain, lo_gain, gains, work_left, work_right, track, out);
      }
      mix_stretch_at_rest(j, hi_gain, lo_gain, gains, work_left, work_right, stretch, out);
      mixed_until = j + kRestFrames;
      dense = false;
      j += kRestFrames - 4;
      continue;
    }
    // x[b]: band b of frames j .. j + 3.
    __m128 x[4];
    x[0] = _mm_loadu_ps(work_left + j);
    x[2] = _mm_loadu_ps(work_right + j);
    narrow_bass(low_left, low_right, j, width, x[1], x[3]);
    float* slot = track + track_slot(j);
    _mm_store_ps(slot + 4 * kTrackFrames, x[1]);
    _mm_store_ps(slot + 5 * kTrackFrames, x[3]);
    bool steady = false;
    if (_mm_movemask_ps(_mm_cmpeq_ps(gain, one)) == 0xF) {
      // All gains at 1: |1 x| >= T is the attack test; NaN samples do not reach.
      const __m128 reach = _mm_or_ps(
          _mm_or_ps(_mm_cmpge_ps(_mm_and_ps(x[0], abs_mask), hi_thresh),
                    _mm_cmpge_ps(_mm_and_ps(x[2], abs_mask), hi_thresh)),
          _mm_or_ps(_mm_cmpge_ps(_mm_and_ps(x[1], abs_mask), lo_thresh),
                    _mm_cmpge_ps(_mm_and_ps(x[3], abs_mask), lo_thresh)));
      steady = _mm_movemask_ps(reach) == 0;
    }
    __m128 g[4];  // after transposing: gain of band b over the four frames
    if (steady) {
      g[0] = g[1] = g[2] = g[3] = one;
    } else {
      // |T / x| of two floats rounded to single precision is the single-precision quotient; then
      // frame by frame, lanes (hL, lL', hR, lR') of one frame each.
      const __m256 left_targets = _mm256_and_ps(
          _mm256_div_ps(band_thresholds, _mm256_set_m128(x[1], x[0])), wide_abs_mask);
      const __m256 right_targets = _mm256_and_ps(
          _mm256_div_ps(band_thresholds, _mm256_set_m128(x[3], x[2])), wide_abs_mask);
      __m128 target[4] = {
          _mm256_castps256_ps128(left_targets), _mm256_extractf128_ps(left_targets, 1),
          _mm256_castps256_ps128(right_targets), _mm256_extractf128_ps(right_targets, 1)};
      _MM_TRANSPOSE4_PS(target[0], target[1], target[2], target[3]);
      // After a group with an attack the next one likely has one too: no branch per frame there.
      __m128 attacked = _mm_setzero_ps();
      if (dense) {
        for (int f = 0; f < 4; ++f) {
          gain = envelope_lanes<kLogarithmic, kBounded, false>(gain, target[f], e, attacked);
          g[f] = gain;
        }
      } else {
        for (int f = 0; f < 4; ++f) {
          gain = envelope_lanes<kLogarithmic, kBounded, true>(gain, target[f], e, attacked);
          g[f] = gain;
        }
      }
      dense = _mm_movemask_ps(attacked) != 0;
      if constexpr (kRecord) {
        // min(g, d) keeps d where g is not a number, as the readable loop's comparison does.
        for (int f = 0; f < 4; ++f) deepest_now = _mm_min_ps(g[f], deepest_now);
      }
      _MM_TRANSPOSE4_PS(g[0], g[1], g[2], g[3]);
    }
    for (int b = 0; b < 4; ++b) _mm_store_ps(slot + b * kTrackFrames, g[b]);
    if (j - kLag >= mixed_until) {
      mix_and_limit(j - kLag, hi_gain, lo_gain, gains, work_left, work_right, track, out);
      mixed_until = j - kLag + 4;
    }
  }
  for (; mixed_until < N; mixed_until += 4) {
    mix_and_limit(mixed_until, hi_gain, lo_gain, gains, work_left, work_right, track, out);
  }
  _mm_storeu_ps(gains.envelope, gain);
  if constexpr (kRecord) _mm_storeu_ps(deepest->second_half, deepest_now);
}

// frame_pass for gains that stay within 0..1 or may not (gains_stay_bounded).
template <bool kLogarithmic, bool kRecord, class Sample>
void frame_pass_checked(const FrameLoopParams& p, FrameGains& gains, float* work_left,
                        float* work_right, const float* low_left, const float* low_right,
                        Sample* out, WindowDeepestGains* deepest) {
  if (gains_stay_bounded(p, gains)) {
    frame_pass<kLogarithmic, kRecord, true>(p, gains, work_left, work_right, low_left, low_right,
                                            out, deepest);
  } else {
    frame_pass<kLogarithmic, kRecord, false>(p, gains, work_left, work_right, low_left, low_right,
                                             out, deepest);
  }
}

// frame_pass with the record, kept out of the frame loop without one, which then compiles as if
// the record did not exist.
template <bool kLogarithmic, class Sample>
[[gnu::noinline]] void recorded_frame_pass(const FrameLoopParams& p, FrameGains& gains,
                                           float* work_left, float* work_right,
                                           const float* low_left, const float* low_right,
                                           Sample* out, WindowDeepestGains* deepest) {
  frame_pass_checked<kLogarithmic, true>(p, gains, work_left, work_right, low_left, low_right,
                                         out, deepest);
}

}  // namespace

// run_frame_loop (dynamics.h). The four envelopes run side by side, and the mixes and limiters of
// each frame a few frames later; the envelopes never look at the mixes or limiters, so the order
// changes nothing.
void run_frame_loop(ProcessorState& state, const BlockSettings& settings,
                    const EnvelopeCoefficients& coefficients, WindowDeepestGains* deepest) {
  run_frame_pass(state, settings, coefficients, deepest,
                 [](auto logarithmic, auto record, auto&&... arguments) {
                   constexpr bool kLogarithmic = decltype(logarithmic)::value;
                   if constexpr (decltype(record)::value) {
                     recorded_frame_pass<kLogarithmic>(arguments...);
                   } else {
                     frame_pass_checked<kLogarithmic, false>(arguments...);
                   }
                 });
}

// cross_fade_floats (dsp/cross_fade.h): the same double operations four samples at a time; the
// weights i / N, formed as i x 2^-14, and 1 - w are exact either way.
void cross_fade_floats(const float* older, const float* newer, float* blend) {
  static_assert(N == 1 << 14, "the weights scale by 2^-14");
  const __m256d step = _mm256_set1_pd(4.0);
  const __m256d scale = _mm256_set1_pd(1.0 / N);
  const __m256d one = _mm256_set1_pd(1.0);
  __m256d index = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
  for (int i = 0; i < N; i += 4) {
    const __m256d w = _mm256_mul_pd(index, scale);
    const __m256d sum = _mm256_add_pd(_mm256_mul_pd(load_wide(older + i), _mm256_sub_pd(one, w)),
                                      _mm256_mul_pd(load_wide(newer + i), w));
    _mm_storeu_ps(blend + i, _mm256_cvtpd_ps(sum));
    index = _mm256_add_pd(index, step);
  }
}

// cross_fade_integers (dsp/cross_fade.h).
void cross_fade(const int16_t* older, const int16_t* newer, int16_t* blend) {
  static_assert(N == 1 << 14, "the division below shifts by 14");
  // Pairs (older, newer) against pairs of weights (N - i, i): one multiply-add per sample. The
  // unpacks work within 128-bit halves, so the weights follow the same order.
  __m256i weights_low = _mm256_setr_epi16(N, 0, N - 1, 1, N - 2, 2, N - 3, 3, N - 8, 8, N - 9, 9,
                                          N - 10, 10, N - 11, 11);
  __m256i weights_high = _mm256_add_epi16(weights_low, _mm256_setr_epi16(
      -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4, -4, 4));
  const __m256i step = _mm256_setr_epi16(-16, 16, -16, 16, -16, 16, -16, 16, -16, 16, -16, 16,
                                         -16, 16, -16, 16);
  const __m256i round_up = _mm256_set1_epi32(N - 1);
  for (int i = 0; i < N; i += 16) {
    const __m256i o = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(older + i));
    const __m256i n = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(newer + i));
    __m256i low = _mm256_madd_epi16(_mm256_unpacklo_epi16(o, n), weights_low);
    __m256i high = _mm256_madd_epi16(_mm256_unpackhi_epi16(o, n), weights_high);
    // Division by N = 2^14 truncating toward zero: negative sums are raised by N - 1 first.
    low = _mm256_srai_epi32(_mm256_add_epi32(low, _mm256_and_si256(_mm256_srai_epi32(low, 31),
                                                                   round_up)), 14);
    high = _mm256_srai_epi32(_mm256_add_epi32(high, _mm256_and_si256(_mm256_srai_epi32(high, 31),
                                                                     round_up)), 14);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(blend + i), _mm256_packs_epi32(low, high));
    weights_low = _mm256_add_epi16(weights_low, step);
    weights_high = _mm256_add_epi16(weights_high, step);
  }
}

}  // namespace zelmar::avx2

