#include "dsp/loudness/loudness_stage.h"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "dsp/loudness/block_meter.h"
#include "dsp/loudness/oversampled_peaks.h"
#include "dsp/loudness/true_peak_limiter.h"

namespace zelmar {
namespace {

constexpr double kNoMeasurement = std::numeric_limits<double>::quiet_NaN();
// The limiter aims this far under the user's ceiling, which leaves room for the difference between
// meters (each interpolates the wave between samples a little differently) and for quantisation.
constexpr double kCeilingMarginDb = 0.1;
// How close to the target the written sound must come before the stage stops correcting, and how
// many times it may write.
constexpr double kSettledLu = 0.05;
constexpr int kMostWrites = 4;
// Limits of the gain's corrections: the flattest rise of loudness with gain believed, and the
// largest step up (a target out of reach must not send the gain to infinity).
constexpr double kFlattestSlope = 0.05;
constexpr double kLargestStepDb = 12.0;
// Shorter sound has no integrated loudness (one 400 ms gating block).
constexpr double kShortestSeconds = 0.4;

struct Ebur128Deleter {
  void operator()(ebur128_state* state) const { ebur128_destroy(&state); }
};
using Ebur128 = std::unique_ptr<ebur128_state, Ebur128Deleter>;

}  // namespace

LoudnessStage::LoudnessStage(const LoudnessTarget& target, int channels, int rate)
    : target_(target), channels_(channels), rate_(rate) {}

bool LoudnessStage::prepare(const SoundPass& pass, const char* name, std::FILE* messages) {
  if (!target_.changes_level()) return true;
  Result before{};
  if (!run(pass, nullptr, kLoudness | kTruePeak, before)) return false;
  take_input_figures(before);
  if (target_.has_gain) {
    // An album's gain: the track's own loudness does not decide it.
    gain_ = db_to_linear(target_.gain_db);
  } else if (target_.has_loudness) {
    if (outcome_.measured) {
      gain_ = db_to_linear(target_.loudness_lufs - before.lufs);
    } else {
      std::fprintf(messages,
                   "warning: '%s' is too short or too quiet to measure its loudness (under 0.4 s, "
                   "or silence); it is written without the loudness gain\n",
                   name);
    }
  }
  if (target_.has_ceiling) {
    ceiling_ = static_cast<float>(db_to_linear(target_.ceiling_dbtp - kCeilingMarginDb));
    limit_ = gain_ * before.true_peak > static_cast<double>(ceiling_);
  }
  // The limiter takes some loudness off with the peaks: one look at how much, so that the first
  // write is already close to the target.
  if (limit_ && target_.has_loudness && outcome_.measured) {
    Result limited{};
    if (!run(pass, nullptr, kLoudness, limited)) return false;
    correct_gain(limited.lufs);
  }
  return true;
}

bool LoudnessStage::write(const SoundPass& pass, const FrameSink& write) {
  // A gain alone changes the measurements by that gain, so only limited sound is measured again;
  // without a target the one pass measures.
  const bool measuring_only = !target_.changes_level();
  int measures = limit_ || measuring_only ? kLoudness | kTruePeak : 0;
  if (target_.measure == LoudnessMeasure::blocks ||
      target_.measure == LoudnessMeasure::blocks_only) {
    measures |= kBlocks;
  }
  Result written{};
  if (!run(pass, &write, measures, written)) return false;
  blocks_ = std::move(written.blocks);
  if (measuring_only) {
    take_input_figures(written);
  } else if (!limit_) {
    written.lufs = outcome_.input_lufs + level_db(gain_);
    written.true_peak = db_to_linear(outcome_.input_true_peak_dbtp) * gain_;
  }
  ++writes_;
  outcome_.gain_db = level_db(gain_);
  outcome_.limited = limit_;
  outcome_.deepest_limiting_db = -level_db(written.deepest_gain);
  outcome_.limited_percent =
      written.frames > 0 ? 100.0 * static_cast<double>(written.limited_frames) /
                               static_cast<double>(written.frames)
                         : 0.0;
  outcome_.output_lufs = written.lufs;
  outcome_.output_true_peak_dbtp = level_db(written.true_peak);
  settled_ = true;
  if (limit_ && target_.has_loudness && outcome_.measured && std::isfinite(written.lufs) &&
      std::fabs(written.lufs - target_.loudness_lufs) > kSettledLu && writes_ < kMostWrites) {
    correct_gain(written.lufs);
    settled_ = false;
  }
  return true;
}

void LoudnessStage::take_input_figures(const Result& before) {
  outcome_.input_lufs = before.lufs;
  outcome_.input_true_peak_dbtp = level_db(before.true_peak);
  outcome_.measured = std::isfinite(before.lufs) &&
                      static_cast<double>(before.frames) >= kShortestSeconds * rate_;
}

// The next gain from the loudness the limited sound had at this one. Limiting takes more off the
// harder it works, so the loudness rises more slowly than the gain: after the first look the step
// follows the slope between the last two looks (the secant), kept between 0.05 and 1 LU per dB.
void LoudnessStage::correct_gain(double measured_lufs) {
  if (!std::isfinite(measured_lufs)) return;
  const double gain_db = level_db(gain_);
  double slope = 1.0;
  if (has_previous_look_ && gain_db != previous_gain_db_) {
    slope = std::clamp((measured_lufs - previous_lufs_) / (gain_db - previous_gain_db_),
                       kFlattestSlope, 1.0);
  }
  has_previous_look_ = true;
  previous_gain_db_ = gain_db;
  previous_lufs_ = measured_lufs;
  const double step_db = std::min((target_.loudness_lufs - measured_lufs) / slope, kLargestStepDb);
  gain_ = db_to_linear(gain_db + step_db);
}

bool LoudnessStage::run(const SoundPass& pass, const FrameSink* write, int measures,
                        Result& result) const {
  Ebur128 meter;
  if (measures & kLoudness) {
    meter.reset(ebur128_init(static_cast<unsigned>(channels_), static_cast<unsigned long>(rate_),
                             EBUR128_MODE_I));
    if (!meter) return false;
  }
  std::optional<BlockMeter> blocks;
  if (measures & kBlocks) blocks.emplace(channels_, rate_);
  TruePeakMeter peaks(channels_);
  std::optional<TruePeakLimiter> limiter;
  if (limit_) limiter.emplace(channels_, static_cast<double>(rate_), static_cast<float>(gain_), ceiling_);
  const float gain = static_cast<float>(gain_);
  std::vector<float> staged;
  result.frames = 0;

  // Measures and writes frames that have been through the stage.
  const auto deliver = [&](const float* frames, size_t count) {
    if (count == 0) return true;
    if (meter) ebur128_add_frames_float(meter.get(), frames, count);
    if (blocks && !blocks->add(frames, count)) return false;
    if (measures & kTruePeak) peaks.add(frames, count);
    result.frames += static_cast<int64_t>(count);
    return write == nullptr || (*write)(frames, count);
  };
  const size_t channels = static_cast<size_t>(channels_);
  const FrameSink through_stage = [&](const float* frames, size_t count) {
    if (limiter) {
      staged.clear();
      limiter->add(frames, count, staged);
      return deliver(staged.data(), staged.size() / channels);
    }
    if (gain == 1.0f) return deliver(frames, count);
    staged.resize(count * channels);
    for (size_t i = 0; i < count * channels; ++i) staged[i] = frames[i] * gain;
    return deliver(staged.data(), count);
  };
  if (!pass(through_stage)) return false;
  if (limiter) {
    staged.clear();
    limiter->finish(staged);
    if (!deliver(staged.data(), staged.size() / channels)) return false;
  }
  result.true_peak = static_cast<double>(peaks.finish());
  double lufs = kNoMeasurement;
  if (!meter || ebur128_loudness_global(meter.get(), &lufs) != EBUR128_SUCCESS ||
      !std::isfinite(lufs)) {
    lufs = kNoMeasurement;
  }
  result.lufs = lufs;
  if (blocks) result.blocks = blocks->blocks();
  result.deepest_gain = limiter ? limiter->deepest_gain() : 1.0f;
  result.limited_frames = limiter ? limiter->limited_frames() : 0;
  return true;
}

}  // namespace zelmar
