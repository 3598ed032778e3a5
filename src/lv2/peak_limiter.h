// The plug-in's true-peak limiter: one gain for every channel, lowered ahead of each peak that
// would pass the ceiling (the peak measured at the frames and at seven points between each two,
// interpolated over 64 frames), so that the peak itself gets the full reduction, and let back up
// afterwards. On a sine it holds the ceiling within 0.05 dB up to 0.4 of the rate (19.2 kHz at
// 48 kHz), and within 0.2 dB at 0.45; strong sound nearer half the rate can pass it further,
// since its peaks between the frames depend on frames further away than the interpolation
// reaches. Its lookahead is part of the plug-in's latency whether
// it limits or not: switching it on or off never moves the sound in time.
//
// All memory comes from the caller's arena at set-up; processing allocates nothing.
#pragma once

#include <cstddef>

namespace zelmar_lv2 {

// Points between two frames that the peak detector looks at, and its reach: the points between
// frames n and n + 1 take frames n - kPeakTapsBefore + 1 ... n + kPeakTapsAfter.
constexpr int kPeakPhases = 8;
constexpr int kPeakTaps = 64;
constexpr int kPeakTapsAfter = kPeakTaps / 2;

struct PeakLimiter {
  int channels;
  size_t ramp;       // frames over which the gain goes down ahead of a peak (the lookahead)
  size_t latency;    // frames from input to output
  double recovery;   // the part of the distance to full gain kept from one frame to the next
  // The interpolators of the points between frames, tap by tap, the seven points side by side
  // (and an eighth, always 0, so that a tap's points fill a vector).
  float taps[kPeakTaps][kPeakPhases];

  // The last kPeakTaps input frames, for the detector, twice over: frame i at i % kPeakTaps and
  // at that plus kPeakTaps, so that the newest kPeakTaps frames always lie side by side.
  float* history[2];
  // Input frames waiting for their gain, `latency` long, indexed by the frame count modulo it.
  float* delayed[2];
  size_t count;       // frames taken so far
  float previous_between_peak;  // the peak of the points before the frame being judged

  // The running minimum of the required gains over the last `ramp` frames, as a monotonic queue
  // in a ring of `ramp` + 1 entries.
  size_t* minimum_index;
  float* minimum_gain;
  size_t minimum_front;
  size_t minimum_size;
  double held;        // the held gain after the release
  // The last `ramp` held gains and their sum: their average is the gain applied.
  double* averaged;
  double averaged_sum;
  float lowest_gain;  // the lowest gain applied since the last read (lowest_gain_since)
};

// Bytes of arena memory a limiter for `channels` channels at `rate` Hz takes.
size_t peak_limiter_bytes(int channels, double rate);

// Sets the limiter up in `arena` (peak_limiter_bytes long, aligned for doubles): 2 ms of
// lookahead, 80 ms of release.
void peak_limiter_init(PeakLimiter& limiter, int channels, double rate, void* arena);

// Forgets every frame, as just set up.
void peak_limiter_reset(PeakLimiter& limiter);

// Limits `frames` planar frames in place (the output is the input `latency` frames later)
// to `ceiling` (linear; 0 or less: no limit, the sound only delayed).
void peak_limiter_process(PeakLimiter& limiter, float* const* audio, size_t frames, float ceiling);

// The lowest gain applied since the last call (1 when nothing was limited), then starts again.
float peak_limiter_take_lowest_gain(PeakLimiter& limiter);

}  // namespace zelmar_lv2
