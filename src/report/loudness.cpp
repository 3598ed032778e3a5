#include "report/loudness.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "dsp/samples.h"

namespace zelmar::report {
namespace {

constexpr double kNoMeasurement = std::numeric_limits<double>::quiet_NaN();
constexpr double kReadingSeconds = 0.1;
constexpr double kShortTermSeconds = 3.0;
constexpr size_t kReadingsPerSeriesValue = 5;
// BS.1770's loudness of a mean weighted power p: 10 log10(p) - 0.691.
constexpr double kLoudnessOffset = 0.691;  // the series keeps one value per 0.5 s

// Asks the library for one value: its -HUGE_VAL ("nothing above the gate"), any other
// non-finite answer and a failure become NaN.
template <typename Query>
double measured(Query query) {
  double value = 0;
  const int status = query(&value);
  return status == EBUR128_SUCCESS && std::isfinite(value) ? value : kNoMeasurement;
}

// A linear peak (1.0 = full scale) in dB; a peak of 0 has no level.
double peak_db(double linear) {
  return linear > 0.0 ? 20.0 * std::log10(linear) : kNoMeasurement;
}

}  // namespace

LoudnessMeter::LoudnessMeter(double sample_rate, unsigned channels)
    : channels_(channels),
      step_frames_(static_cast<size_t>(std::lround(sample_rate * kReadingSeconds))),
      window_frames_(static_cast<size_t>(std::lround(sample_rate * kShortTermSeconds))),
      max_short_term_(kNoMeasurement),
      peaks_(channels == 1 ? 1 : 2) {
  // The library's own true peak would take most of the measuring time.
  state_ = ebur128_init(channels, static_cast<unsigned long>(std::lround(sample_rate)),
                        EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_S |
                            EBUR128_MODE_SAMPLE_PEAK);
  if (channels < 1 || channels > 2) failed_ = true;
}

LoudnessMeter::~LoudnessMeter() {
  if (state_ != nullptr) ebur128_destroy(&state_);
}

void LoudnessMeter::add(const int16_t* frames, size_t frame_count) {
  if (!ok()) return;
  floats_.resize(frame_count * channels_);
  samples16_to_floats(frames, floats_.size(), floats_.data());
  add_peaks(floats_.data(), frame_count);
  add_pieces(frames, frame_count,
             [&](const int16_t* piece, size_t count) {
               return ebur128_add_frames_short(state_, piece, count);
             });
}

void LoudnessMeter::add(const float* frames, size_t frame_count) {
  if (!ok()) return;
  add_peaks(frames, frame_count);
  add_pieces(frames, frame_count,
             [&](const float* piece, size_t count) {
               return ebur128_add_frames_float(state_, piece, count);
             });
}

void LoudnessMeter::add_peaks(const float* frames, size_t frame_count) {
  frame_peaks_.clear();
  peaks_.add(frames, frame_count, frame_peaks_);
  for (const float peak : frame_peaks_) true_peak_ = std::max(true_peak_, peak);
  peaks_.set_threshold(true_peak_);
}

template <typename Sample, typename Add>
void LoudnessMeter::add_pieces(const Sample* frames, size_t frame_count, Add add_frames) {
  // Pieces end on every 0.1 s boundary, where a short-term reading is taken.
  while (frame_count > 0) {
    const size_t to_boundary = step_frames_ - frames_added_ % step_frames_;
    const size_t piece = std::min(frame_count, to_boundary);
    if (add_frames(frames, piece) != EBUR128_SUCCESS) {
      failed_ = true;
      return;
    }
    frames += channels_ * piece;
    frame_count -= piece;
    frames_added_ += piece;
    if (frames_added_ % step_frames_ == 0) take_short_term();
  }
}

void LoudnessMeter::take_short_term() {
  // The short-term loudness is that of the mean power of the last 30 tenths of a second, each
  // asked of the library once: asking for the whole 3 s window every 0.1 s would go over every
  // frame 30 times.
  const double tenth =
      measured([&](double* value) { return ebur128_loudness_window(state_, 100, value); });
  tenth_powers_[tenths_taken_ % kTenthsPerShortTerm] =
      std::isnan(tenth) ? 0.0 : std::pow(10.0, (tenth + kLoudnessOffset) / 10.0);
  ++tenths_taken_;
  if (frames_added_ < window_frames_) return;
  double power = 0.0;
  for (const double tenth_power : tenth_powers_) power += tenth_power;
  power /= kTenthsPerShortTerm;
  const double reading = power > 0.0 ? 10.0 * std::log10(power) - kLoudnessOffset : kNoMeasurement;
  if (!std::isnan(reading) && !(reading <= max_short_term_)) max_short_term_ = reading;
  if (readings_ % kReadingsPerSeriesValue == 0) series_.push_back(reading);
  ++readings_;
}

LoudnessResult LoudnessMeter::result() const {
  LoudnessResult r{kNoMeasurement, kNoMeasurement, kNoMeasurement, kNoMeasurement,
                   max_short_term_, kShortTermSeconds,
                   kReadingSeconds * kReadingsPerSeriesValue, series_};
  if (!ok()) return r;
  r.integrated_lufs =
      measured([&](double* value) { return ebur128_loudness_global(state_, value); });
  // Without an integrated loudness no block passed the gates, and the library's range of 0 LU
  // would only look like a measurement.
  if (!std::isnan(r.integrated_lufs)) {
    r.range_lu = measured([&](double* value) { return ebur128_loudness_range(state_, value); });
  }
  double value = 0;
  double sample_peak = 0;
  for (unsigned channel = 0; channel < channels_; ++channel) {
    if (ebur128_sample_peak(state_, channel, &value) == EBUR128_SUCCESS) {
      sample_peak = std::max(sample_peak, value);
    }
  }
  // The peaks of the last frames, which wait for the silence after the end.
  OversampledPeaks ending = peaks_;
  std::vector<float> last_peaks;
  ending.finish(last_peaks);
  float true_peak = true_peak_;
  for (const float peak : last_peaks) true_peak = std::max(true_peak, peak);
  r.true_peak_dbtp = peak_db(true_peak);
  r.sample_peak_dbfs = peak_db(sample_peak);
  return r;
}

std::string loudness_library_version() {
  int major = 0;
  int minor = 0;
  int patch = 0;
  ebur128_get_version(&major, &minor, &patch);
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

}  // namespace zelmar::report
