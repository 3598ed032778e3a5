#include "dsp/loudness/loudness_stage.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <vector>

#include "common/ordered_workers.h"
#include "dsp/loudness/k_weighted_meter.h"
#include "dsp/loudness/oversampled_peaks.h"
#include "dsp/loudness/true_peak_limiter.h"

namespace zelmar {
namespace {

constexpr double kNoMeasurement = std::numeric_limits<double>::quiet_NaN();
// The limiter aims this far under the user's ceiling, which leaves room for the difference between
// meters (each interpolates the wave between samples a little differently) and for quantisation.
constexpr double kCeilingMarginDb = 0.1;
// Limited sound is aimed this far over the target loudness, for the loudness the limiter takes off
// with the peaks; the trim then takes the rest off. Limited sound that still falls short of the
// target by more than kSettledLu is limited again, at most kMostLimits times in all.
constexpr double kAimLu = 0.5;
constexpr double kSettledLu = 0.05;
constexpr int kMostLimits = 4;
// Limits of the gain's corrections: the flattest rise of loudness with gain believed, and the
// largest step up (a target out of reach must not send the gain to infinity).
constexpr double kFirstSlope = 0.5;
constexpr double kFlattestSlope = 0.05;
constexpr double kLargestStepDb = 12.0;
// Shorter sound has no integrated loudness (one 400 ms gating block).
constexpr double kShortestSeconds = 0.4;
// Frames the passes over the sound in memory take at a time: the meters' and the limiter's scratch
// memory stays small and at hand.
constexpr size_t kPieceFrames = 8192;

// A pass over interleaved frames held in memory.
SoundPass pass_over(const SoundVector<float>& sound, int channels) {
  return [&sound, channels](const FrameSink& sink) {
    const size_t values = static_cast<size_t>(channels);
    const size_t frames = sound.size() / values;
    for (size_t done = 0; done < frames; done += kPieceFrames) {
      if (!sink(sound.data() + done * values, std::min(kPieceFrames, frames - done))) return false;
    }
    return true;
  };
}

// Runs `first` and `second`, on two threads when `threads` allows and a second thread can be
// started, else one after the other, `first` first. False when either ran out of memory.
bool side_by_side(int threads, const std::function<void()>& first,
                  const std::function<void()>& second) {
  std::atomic<int> next{0};
  std::atomic<bool> short_of_memory{false};
  run_on_threads(std::min(threads, 2), [&](int) {
    for (int task = next++; task < 2; task = next++) {
      try {
        (task == 0 ? first : second)();
      } catch (const std::bad_alloc&) {
        short_of_memory = true;
      }
    }
  });
  return !short_of_memory;
}

// The ends of the pieces one thread has finished, for another to take in order.
class PieceQueue {
 public:
  void put(size_t end) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      ends_.push_back(end);
    }
    ready_.notify_one();
  }
  void close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    ready_.notify_one();
  }
  // The end of piece `index`, waiting for it; false once the queue is closed without it.
  bool take(size_t index, size_t& end) {
    std::unique_lock<std::mutex> lock(mutex_);
    ready_.wait(lock, [&] { return index < ends_.size() || closed_; });
    if (index >= ends_.size()) return false;
    end = ends_[index];
    return true;
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::vector<size_t> ends_;
  bool closed_ = false;
};

}  // namespace

LoudnessStage::LoudnessStage(const LoudnessTarget& target, int channels, int rate,
                             int64_t expected_frames, bool pass_repeats, int threads)
    : target_(target),
      channels_(channels),
      rate_(rate),
      expected_frames_(expected_frames),
      pass_repeats_(pass_repeats),
      threads_(threads) {}

bool LoudnessStage::prepare(const SoundPass& pass, const char* name, std::FILE* messages) {
  if (!target_.changes_level()) return true;
  if (!read_sound(pass)) return false;
  return settle(&pass, name, messages);
}

bool LoudnessStage::prepare_held(SoundVector<float>&& sound, const char* name,
                                 std::FILE* messages, const SoundPass* again) {
  pass_repeats_ = again != nullptr;
  sound_ = std::move(sound);
  return settle(again, name, messages);
}

const SoundVector<float>& LoudnessStage::written_sound() const {
  return limited_apart_ ? limited_ : sound_;
}

// The stage's choices for the sound in memory: its figures, the gain, and the limiting where the
// peaks need it. `pass` reads the sound again when it repeats.
bool LoudnessStage::settle(const SoundPass* pass, const char* name, std::FILE* messages) {
  Result before{};
  measure_held(before);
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
  if (!limit_) {
    // A gain alone changes the measurements by that gain.
    Result written = before;
    written.lufs = outcome_.input_lufs + level_db(gain_);
    written.true_peak = db_to_linear(outcome_.input_true_peak_dbtp) * gain_;
    written.deepest_gain = 1.0f;
    written.limited_frames = 0;
    take_output_figures(written);
    return true;
  }
  Result limited{};
  if (!limit_to_target(pass, limited)) return false;
  take_output_figures(limited);
  return true;
}

bool LoudnessStage::read_sound(const SoundPass& pass) {
  sound_.clear();
  if (expected_frames_ > 0) sound_.reserve(static_cast<size_t>(expected_frames_ * channels_));
  return pass([&](const float* frames, size_t count) {
    sound_.insert(sound_.end(), frames, frames + count * static_cast<size_t>(channels_));
    return true;
  });
}

// Limits the sound in memory at the gain (aimed over a loudness target, where there is one) and
// chooses the trim. The sound is limited in place (the limiter hands out no frame before it has
// taken it, so each frame is written where it was read from) and read again should it have to be
// limited again; a sound that cannot be read again, and may have to be, is limited into memory
// of its own.
bool LoudnessStage::limit_to_target(const SoundPass* pass, Result& limited) {
  const bool to_loudness = target_.has_loudness && outcome_.measured;
  if (to_loudness) gain_ *= db_to_linear(kAimLu);
  for (int limits = 1;; ++limits) {
    if (limits > 1 && pass_repeats_ && !read_sound(*pass)) return false;
    // Limited again, it needs the sound as it was.
    limited_apart_ = !pass_repeats_ && to_loudness;
    if (limited_apart_) {
      limited_.resize(sound_.size());
      limit_held(limited_, limited);
    } else {
      limit_held(sound_, limited);
    }
    if (!to_loudness || !std::isfinite(limited.lufs) ||
        limited.lufs >= target_.loudness_lufs - kSettledLu || limits == kMostLimits) {
      break;
    }
    correct_gain(limited.lufs);
  }
  trim_ = 1.0f;
  if (to_loudness && std::isfinite(limited.lufs) && limited.lufs > target_.loudness_lufs) {
    trim_ = static_cast<float>(db_to_linear(target_.loudness_lufs - limited.lufs));
  }
  return true;
}

bool LoudnessStage::write(const SoundPass& pass, const FrameSink& write) {
  Result written{};
  if (!target_.changes_level()) {
    // Without a target the one pass measures what it writes.
    if (!run(pass, &write, kLoudness | kTruePeak | written_measures(), 1.0f, written)) {
      return false;
    }
    blocks_ = std::move(written.blocks);
    take_input_figures(written);
    written.deepest_gain = 1.0f;
    written.limited_frames = 0;
    take_output_figures(written);
    return true;
  }
  // The sound in memory, through the gain (or the limited sound through the trim).
  if (!run(pass_over(written_sound(), channels_), &write, written_measures(), written_gain(),
           written)) {
    return false;
  }
  blocks_ = std::move(written.blocks);
  return true;
}

// What is measured as the sound is written, besides what the stage knows already.
int LoudnessStage::written_measures() const {
  return target_.measure == LoudnessMeasure::blocks ||
                 target_.measure == LoudnessMeasure::blocks_only
             ? kBlocks
             : 0;
}

void LoudnessStage::take_input_figures(const Result& before) {
  outcome_.input_lufs = before.lufs;
  outcome_.input_true_peak_dbtp = level_db(before.true_peak);
  outcome_.measured = std::isfinite(before.lufs) &&
                      static_cast<double>(before.frames) >= kShortestSeconds * rate_;
}

// The written sound's figures: those of `written`, the sound before the trim.
void LoudnessStage::take_output_figures(const Result& written) {
  const double trim_db = limit_ ? level_db(trim_) : 0.0;
  outcome_.gain_db = level_db(gain_) + trim_db;
  outcome_.limited = limit_;
  outcome_.deepest_limiting_db = -level_db(written.deepest_gain);
  outcome_.limited_percent =
      written.frames > 0 ? 100.0 * static_cast<double>(written.limited_frames) /
                               static_cast<double>(written.frames)
                         : 0.0;
  outcome_.output_lufs = written.lufs + trim_db;
  outcome_.output_true_peak_dbtp = level_db(written.true_peak) + trim_db;
}

// The next gain from the loudness the limited sound had at this one, aimed over the target again.
// Limiting takes more off the harder it works, so the loudness rises more slowly than the gain: a
// limiter that fell short of the aim is working hard, and the first step takes half a LU per dB
// (heavily limited music and drums rise by 0.35 to 0.5); later steps follow the slope between the
// last two looks (the secant), kept between 0.05 and 1 LU per dB. A step past the target costs
// only the trim.
void LoudnessStage::correct_gain(double measured_lufs) {
  if (!std::isfinite(measured_lufs)) return;
  const double gain_db = level_db(gain_);
  double slope = kFirstSlope;
  if (has_previous_look_ && gain_db != previous_gain_db_) {
    slope = std::clamp((measured_lufs - previous_lufs_) / (gain_db - previous_gain_db_),
                       kFlattestSlope, 1.0);
  }
  has_previous_look_ = true;
  previous_gain_db_ = gain_db;
  previous_lufs_ = measured_lufs;
  const double step_db =
      std::min((target_.loudness_lufs + kAimLu - measured_lufs) / slope, kLargestStepDb);
  gain_ = db_to_linear(gain_db + step_db);
}

// The loudness and the true peak of the sound in memory, each on a thread of its own where the
// stage has two.
void LoudnessStage::measure_held(Result& before) const {
  const size_t values = static_cast<size_t>(channels_);
  const size_t frames = sound_.size() / values;
  KWeightedMeter meter(channels_, rate_);
  TruePeakMeter peaks(channels_);
  const auto in_pieces = [&](const auto& take) {
    for (size_t done = 0; done < frames; done += kPieceFrames) {
      take(sound_.data() + done * values, std::min(kPieceFrames, frames - done));
    }
  };
  const auto measure_loudness = [&] {
    in_pieces([&](const float* piece, size_t count) { meter.add(piece, count); });
  };
  const auto measure_peaks = [&] {
    in_pieces([&](const float* piece, size_t count) { peaks.add(piece, count); });
  };
  const bool measured = side_by_side(threads_, measure_loudness, measure_peaks);
  if (!measured) throw std::bad_alloc();
  before.frames = static_cast<int64_t>(frames);
  before.true_peak = static_cast<double>(peaks.finish());
  const double lufs = meter.integrated_lufs();
  before.lufs = std::isfinite(lufs) ? lufs : kNoMeasurement;
  before.deepest_gain = 1.0f;
  before.limited_frames = 0;
}

// One pass of the limiter over the sound in memory into `into` (the sound itself, or memory of its
// size), measuring what it gives: where the stage has two threads, the meters follow the limiter
// on the second, piece by piece as it hands them out.
void LoudnessStage::limit_held(SoundVector<float>& into, Result& limited) const {
  const size_t values = static_cast<size_t>(channels_);
  const size_t frames = sound_.size() / values;
  TruePeakLimiter limiter(channels_, static_cast<double>(rate_), static_cast<float>(gain_),
                          ceiling_);
  KWeightedMeter meter(channels_, rate_);
  TruePeakMeter peaks(channels_);
  PieceQueue pieces;
  const auto limit = [&] {
    // However the limiting ends, the meters are told.
    struct CloseAtEnd {
      PieceQueue& queue;
      ~CloseAtEnd() { queue.close(); }
    } close_at_end{pieces};
    std::vector<float> staged;
    size_t written = 0;  // values
    const auto hand_out = [&] {
      std::copy(staged.begin(), staged.end(), into.begin() + static_cast<ptrdiff_t>(written));
      written += staged.size();
      pieces.put(written);
      staged.clear();
    };
    for (size_t done = 0; done < frames; done += kPieceFrames) {
      limiter.add(sound_.data() + done * values, std::min(kPieceFrames, frames - done), staged);
      hand_out();
    }
    limiter.finish(staged);
    hand_out();
  };
  const auto measure = [&] {
    size_t from = 0;
    size_t end = 0;
    for (size_t index = 0; pieces.take(index, end); ++index) {
      if (end == from) continue;
      meter.add(into.data() + from, (end - from) / values);
      peaks.add(into.data() + from, (end - from) / values);
      from = end;
    }
  };
  if (!side_by_side(threads_, limit, measure)) throw std::bad_alloc();
  limited.frames = static_cast<int64_t>(frames);
  limited.true_peak = static_cast<double>(peaks.finish());
  const double lufs = meter.integrated_lufs();
  limited.lufs = std::isfinite(lufs) ? lufs : kNoMeasurement;
  limited.deepest_gain = limiter.deepest_gain();
  limited.limited_frames = limiter.limited_frames();
}

bool LoudnessStage::run(const SoundPass& pass, const FrameSink* write, int measures, float gain,
                        Result& result) const {
  std::optional<KWeightedMeter> meter;
  if (measures & (kLoudness | kBlocks)) meter.emplace(channels_, rate_);
  TruePeakMeter peaks(channels_);
  std::vector<float> staged;
  result.frames = 0;

  // Measures and writes frames that have been through the gain.
  const auto deliver = [&](const float* frames, size_t count) {
    if (count == 0) return true;
    if (meter) meter->add(frames, count);
    if (measures & kTruePeak) peaks.add(frames, count);
    result.frames += static_cast<int64_t>(count);
    return write == nullptr || (*write)(frames, count);
  };
  const size_t channels = static_cast<size_t>(channels_);
  const FrameSink through_gain = [&](const float* frames, size_t count) {
    if (gain == 1.0f) return deliver(frames, count);
    staged.resize(count * channels);
    for (size_t i = 0; i < count * channels; ++i) staged[i] = frames[i] * gain;
    return deliver(staged.data(), count);
  };
  if (!pass(through_gain)) return false;
  result.true_peak = static_cast<double>(peaks.finish());
  const double lufs = meter && (measures & kLoudness) ? meter->integrated_lufs() : kNoMeasurement;
  result.lufs = std::isfinite(lufs) ? lufs : kNoMeasurement;
  if (meter && (measures & kBlocks)) result.blocks = meter->blocks();
  result.deepest_gain = 1.0f;
  result.limited_frames = 0;
  return true;
}

}  // namespace zelmar
