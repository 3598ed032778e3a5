// The portable level's transform (portable.h): the real FFT of n = TRANSFORM_POINTS points in
// plain C++ for any CPU and compiler, on the split real/imaginary layout with the twiddle tables
// of dsp/fft/plan.h and the fused first stages of the vector levels, written as loops whose
// iterations are independent, so that a compiler can run several of them side by side in whatever
// vector registers the target has (SSE2 on any x86-64, NEON on 64-bit ARM).
//
// The arithmetic is the readable transform's (real_fft_reference, dsp/fft/fft.cpp), butterfly by
// butterfly: the same double-precision operations in the same order, rounding to single precision
// at the same places. Operations of two floats rounded to float are done in float, which gives
// the same bits as computing them in double and rounding. Only the order of independent
// butterflies differs.
#include <array>
#include <new>

#include "dsp/constants.h"
#include "dsp/fft/fft.h"
#include "dsp/fft/plan.h"
#include "dsp/run_memory.h"
#include "simd/portable/portable.h"

// The iterations of the next loop touch disjoint elements: lets the compiler vectorise it without
// proving that first (the arrays are indexed with run-time spans).
#if defined(__clang__)
#define ZELMAR_INDEPENDENT_ITERATIONS _Pragma("clang loop vectorize(assume_safety)")
#elif defined(__GNUC__)
#define ZELMAR_INDEPENDENT_ITERATIONS _Pragma("GCC ivdep")
#else
#define ZELMAR_INDEPENDENT_ITERATIONS
#endif

namespace zelmar::portable {
namespace {

constexpr int kPoints = TRANSFORM_POINTS;
constexpr int kRows = kPoints / 8;  // groups of the first three stages
constexpr int kFirstSpan = 8;       // spans 1, 2 and 4 run in first_stages
// Rows of first_stages' results lie this far apart: a multiple of the page size would put all 16
// rows of a column (8 of each part) into the same set of a first-level cache.
constexpr int kColumnStride = kRows + 16;

// first_stages' results, apart from the shared scratch arrays: the rows are padded.
struct Columns {
  alignas(64) float re[8 * kColumnStride];
  alignas(64) float im[8 * kColumnStride];
};

// Written by every transform: one per thread, as the shared scratch (dsp/fft/plan.cpp).
struct ColumnsHolder {
  Columns* columns = new (run_memory_allocate(sizeof(Columns))) Columns;
  ~ColumnsHolder() { run_memory_release(columns, sizeof(Columns)); }
};

Columns& columns() {
  thread_local ColumnsHolder holder;
  return *holder.columns;
}

constexpr int reversed_bits(int p, int bits) {
  int r = 0;
  for (int b = 0; b < bits; ++b) r |= ((p >> b) & 1) << (bits - 1 - b);
  return r;
}

// 8 x reversed_bits(c, 10) for every row c: where the bit-reversed order puts row c's 8 points.
constexpr std::array<short, kRows> row_targets = [] {
  std::array<short, kRows> targets{};
  for (int c = 0; c < kRows; ++c) targets[c] = static_cast<short>(8 * reversed_bits(c, 10));
  return targets;
}();

// One butterfly: b is multiplied by (wr, wi), then a, b = a + t, a - t. t_re stays double, t_im is
// rounded before use, exactly as in the readable stage loop.
inline void butterfly(float& a_re, float& a_im, float& b_re, float& b_im, double wr, double wi) {
  const double xr = b_re;
  const double xi = b_im;
  const double t_re = wr * xr - wi * xi;
  const float t_im = static_cast<float>(wr * xi + wi * xr);
  const double ar = a_re;
  b_re = static_cast<float>(ar - t_re);
  b_im = a_im - t_im;
  a_re = static_cast<float>(ar + t_re);
  a_im = a_im + t_im;
}

// Bit reversal with the stages of span 1, 2 and 4. Point c + 1024 r (c < 1024, r < 8) goes to
// position 8 reversed_bits(c, 10) + reversed_bits(r, 3): the 8 points of one c form one group of
// the three stages. Group c's results q = 0..7 are left at column c, row q of out (out[1024 q + c]),
// so that every access of the loop is contiguous; spread_rows then puts them in place. out may be
// the source itself when that is split (every group writes the positions it read).
template <bool kInterleavedSource>
void first_stages(const float* source_re, const float* source_im, float* out_re, float* out_im,
                  const double* twiddle_re, const double* twiddle_im) {
  double wr[8], wi[8];  // twiddle k of the stage with span s at [s + k], as in the tables
  for (int t = 1; t < 8; ++t) {
    wr[t] = twiddle_re[t];
    wi[t] = twiddle_im[t];
  }
  ZELMAR_INDEPENDENT_ITERATIONS
  for (int c = 0; c < kRows; ++c) {
    float re[8], im[8];
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
      const int source = c + kRows * reversed_bits(q, 3);
      if constexpr (kInterleavedSource) {
        re[q] = source_re[2 * source];
        im[q] = source_re[2 * source + 1];
      } else {
        re[q] = source_re[source];
        im[q] = source_im[source];
      }
    }
#pragma GCC unroll 4
    for (int q = 0; q < 8; q += 2) butterfly(re[q], im[q], re[q + 1], im[q + 1], wr[1], wi[1]);
#pragma GCC unroll 2
    for (int q = 0; q < 8; q += 4) {
      butterfly(re[q], im[q], re[q + 2], im[q + 2], wr[2], wi[2]);
      butterfly(re[q + 1], im[q + 1], re[q + 3], im[q + 3], wr[3], wi[3]);
    }
#pragma GCC unroll 4
    for (int k = 0; k < 4; ++k) butterfly(re[k], im[k], re[k + 4], im[k + 4], wr[4 + k], wi[4 + k]);
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
      out_re[kColumnStride * q + c] = re[q];
      out_im[kColumnStride * q + c] = im[q];
    }
  }
}

// re[8 reversed_bits(c, 10) + q] = columns_re[1024 q + c] (the same for im): first_stages'
// results in the bit-reversed order of the radix-2 stages.
void spread_rows(const float* columns_re, const float* columns_im, float* re, float* im) {
  for (int c = 0; c < kRows; ++c) {
    float* row_re = re + row_targets[c];
    float* row_im = im + row_targets[c];
#pragma GCC unroll 8
    for (int q = 0; q < 8; ++q) {
      row_re[q] = columns_re[kColumnStride * q + c];
      row_im[q] = columns_im[kColumnStride * q + c];
    }
  }
}

// Two stages at once, spans `span` and 2 span, in place: points a, a + span, a + 2 span and
// a + 3 span are paired first by the span stage and then by the 2 span stage. With kScaled (the
// last pass) every result is then multiplied by the transform's scale factor, as a float
// operation like the readable scaling loop. With kPairsOut the results go to `pairs` as interleaved
// (re, im) pairs instead of back to re/im.
template <bool kScaled, bool kPairsOut>
void radix4_pass(float* re, float* im, int span, const double* twiddle_re,
                 const double* twiddle_im, float scale, float* pairs) {
  const double* w1r = twiddle_re + span;
  const double* w1i = twiddle_im + span;
  const double* w2r = twiddle_re + 2 * span;
  const double* w2i = twiddle_im + 2 * span;
  const double* w3r = twiddle_re + 3 * span;
  const double* w3i = twiddle_im + 3 * span;
  for (int group = 0; group < kPoints; group += 4 * span) {
    float* re0 = re + group;
    float* im0 = im + group;
    ZELMAR_INDEPENDENT_ITERATIONS
    for (int k = 0; k < span; ++k) {
      float a_re = re0[k], a_im = im0[k];
      float b_re = re0[k + span], b_im = im0[k + span];
      float c_re = re0[k + 2 * span], c_im = im0[k + 2 * span];
      float d_re = re0[k + 3 * span], d_im = im0[k + 3 * span];
      butterfly(a_re, a_im, b_re, b_im, w1r[k], w1i[k]);
      butterfly(c_re, c_im, d_re, d_im, w1r[k], w1i[k]);
      butterfly(a_re, a_im, c_re, c_im, w2r[k], w2i[k]);
      butterfly(b_re, b_im, d_re, d_im, w3r[k], w3i[k]);
      if constexpr (kScaled) {
        a_re *= scale, a_im *= scale, b_re *= scale, b_im *= scale;
        c_re *= scale, c_im *= scale, d_re *= scale, d_im *= scale;
      }
      if constexpr (kPairsOut) {
        float* out = pairs + 2 * (group + k);
        out[0] = a_re, out[1] = a_im;
        out[2 * span] = b_re, out[2 * span + 1] = b_im;
        out[4 * span] = c_re, out[4 * span + 1] = c_im;
        out[6 * span] = d_re, out[6 * span + 1] = d_im;
      } else {
        re0[k] = a_re, im0[k] = a_im;
        re0[k + span] = b_re, im0[k + span] = b_im;
        re0[k + 2 * span] = c_re, im0[k + 2 * span] = c_im;
        re0[k + 3 * span] = d_re, im0[k + 3 * span] = d_im;
      }
    }
  }
}

// The complex FFT of the n points, scale included, from first_stages' columns (in columns_re/im)
// into re/im; with kPairsOut the last pass writes interleaved pairs to `pairs` instead.
template <bool kPairsOut>
void remaining_stages(const float* columns_re, const float* columns_im, float* re, float* im,
                      int forward, float* pairs) {
  const FftPlan& plan = fft_plan();
  const double* twiddle_re = plan.stage_re[forward];
  const double* twiddle_im = plan.stage_im[forward];
  spread_rows(columns_re, columns_im, re, im);
  int span = kFirstSpan;
  for (; 4 * span < kPoints; span *= 4) {
    radix4_pass<false, false>(re, im, span, twiddle_re, twiddle_im, 1.0f, nullptr);
  }
  const float scale = forward != 0 ? static_cast<float>(1.0 / (2 * kPoints)) : 2.0f;
  radix4_pass<true, kPairsOut>(re, im, span, twiddle_re, twiddle_im, scale, pairs);
}

// The untangling step of pair i (1 <= i <= n/2) with its mirror n - i; lo and hi are the pairs'
// values, replaced by the results.
inline void untangle_pair(float& lo_re, float& lo_im, float& hi_re, float& hi_im, double wr,
                          double wi, double c2) {
  const double lr = lo_re, li = lo_im, hr = hi_re, hi = hi_im;
  const double h1r = 0.5 * (lr + hr);
  const float h1i = static_cast<float>(0.5 * (li - hi));
  const double h2r = -c2 * (li + hi);
  const double h2i = c2 * (lr - hr);
  const double wr_h2r = static_cast<float>(wr * h2r);
  const double wi_h2i = static_cast<float>(wi * h2i);
  const double sum = wr * h2i + wi * h2r;
  lo_re = static_cast<float>(h1r + wr_h2r - wi_h2i);
  lo_im = static_cast<float>(static_cast<double>(h1i) + sum);
  hi_re = static_cast<float>(h1r - wr_h2r + wi_h2i);
  hi_im = static_cast<float>(sum) - h1i;
}

// The untangling step for pairs i = 1 .. n/2 - 1 with their mirrors n - i, from the split parts
// in_re/in_im to out_re/out_im (which may be the same arrays), then the middle pair n/2, which is
// its own mirror: its mirror results are the ones kept, as in the readable loop.
void untangle(const float* in_re, const float* in_im, float* out_re, float* out_im, int forward) {
  const FftPlan& plan = fft_plan();
  const double* table_re = plan.untangle_re[forward];
  const double* table_im = plan.untangle_im[forward];
  const double c2 = forward != 0 ? -0.5 : 0.5;
  ZELMAR_INDEPENDENT_ITERATIONS
  for (int i = 1; i < kPoints / 2; ++i) {
    float lo_re = in_re[i], lo_im = in_im[i];
    float hi_re = in_re[kPoints - i], hi_im = in_im[kPoints - i];
    untangle_pair(lo_re, lo_im, hi_re, hi_im, table_re[i - 1], table_im[i - 1], c2);
    out_re[i] = lo_re, out_im[i] = lo_im;
    out_re[kPoints - i] = hi_re, out_im[kPoints - i] = hi_im;
  }
  constexpr int kMiddle = kPoints / 2;
  float lo_re = in_re[kMiddle], lo_im = in_im[kMiddle];
  float hi_re = lo_re, hi_im = lo_im;
  untangle_pair(lo_re, lo_im, hi_re, hi_im, table_re[kMiddle - 1], table_im[kMiddle - 1], c2);
  out_re[kMiddle] = hi_re, out_im[kMiddle] = hi_im;
}

// pairs[2 i], pairs[2 i + 1] = re[i], im[i] for all n points, and back.
void interleave(const float* re, const float* im, float* pairs) {
  for (int i = 0; i < kPoints; ++i) {
    pairs[2 * i] = re[i];
    pairs[2 * i + 1] = im[i];
  }
}

void deinterleave(const float* pairs, float* re, float* im) {
  for (int i = 0; i < kPoints; ++i) {
    re[i] = pairs[2 * i];
    im[i] = pairs[2 * i + 1];
  }
}

void real_fft_points(float* data, int forward) {
  FftScratch& s = fft_scratch();
  const FftPlan& plan = fft_plan();
  if (forward != 0) {
    Columns& c = columns();
    first_stages<true>(data, nullptr, c.re, c.im, plan.stage_re[1], plan.stage_im[1]);
    remaining_stages<false>(c.re, c.im, s.re, s.im, 1, nullptr);
    const double d0 = static_cast<double>(s.re[0]);
    const double d1 = static_cast<double>(s.im[0]);
    s.re[0] = static_cast<float>(d0 + d1);
    s.im[0] = static_cast<float>(d0 - d1);
    untangle(s.re, s.im, s.re, s.im, 1);
    interleave(s.re, s.im, data);
  } else {
    deinterleave(data, s.re2, s.im2);
    const double d0 = static_cast<double>(s.re2[0]);
    const double d1 = static_cast<double>(s.im2[0]);
    s.re2[0] = static_cast<float>(0.5 * (d0 + d1));
    s.im2[0] = static_cast<float>(0.5 * (d0 - d1));
    untangle(s.re2, s.im2, s.re2, s.im2, 0);
    Columns& c = columns();
    first_stages<false>(s.re2, s.im2, c.re, c.im, plan.stage_re[0], plan.stage_im[0]);
    remaining_stages<true>(c.re, c.im, s.re, s.im, 0, data);
  }
}

}  // namespace

void real_fft(float* data, int n, int forward) {
  if (n == TRANSFORM_POINTS) return real_fft_points(data, forward);
  real_fft_reference(data, n, forward);
}

}  // namespace zelmar::portable
