#include "engine/survey_pass.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "dsp/eq_survey/survey.h"
#include "common/ordered_workers.h"
#include "io/half_block_reader.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

// What the reads of the survey gave for one window.
enum class SurveyItem { window, end, failed };

// One thread's window between its read and its turn to add to the sums.
template <class Sample>
struct SurveySlot {
  RunVector<Sample> window;
  RunVector<float> left;
  RunVector<float> right;
  SurveyItem item = SurveyItem::end;
  int64_t countdown = 0;
};

// The survey's reads in their order: half blocks into the state's window until a window of two
// is whole, the range or the file ends, or a read fails.
template <class Sample>
class SurveyReader {
 public:
  SurveyReader(SampleSource& input, Sample* window, int64_t half_block_count, int64_t range_bytes,
               RunVoice* voice)
      : input_(input),
        window_(window),
        countdown_(half_block_count),
        left_(range_bytes),
        voice_(voice) {}

  // The next window to measure (its countdown for the progress line in `countdown`), or where
  // the reads ended.
  SurveyItem next(int64_t& countdown) {
    for (;;) {
      ++reads_;
      --countdown_;
      if (left_ < kHalfBlockBytes) return SurveyItem::end;  // no whole half block left in range
      left_ -= kHalfBlockBytes;
      const HalfBlockRead read = read_next_half_block(input_, window_);
      if (read == HalfBlockRead::failed) return SurveyItem::failed;
      if (read == HalfBlockRead::ended) return SurveyItem::end;
      if (reads_ == 1) continue;  // the window holds only one half block of the file yet
      countdown = countdown_;
      return SurveyItem::window;
    }
  }

  // A file's countdown never passes 0; a decoder's stream, whose length is only announced, may
  // run longer than announced and then stays at 0.
  void print_progress(int64_t countdown) const {
    if (voice_ == nullptr) return;
    voice_->say(RunText::account, "Measuring EQ on block %lld ...          \r",
                static_cast<long long>(std::max<int64_t>(countdown, 0)));
  }

 private:
  static constexpr int64_t kHalfBlockBytes = HALF_BLOCK_SAMPLES * sizeof(Sample);
  SampleSource& input_;
  Sample* window_;
  int64_t reads_ = 0;
  int64_t countdown_;
  int64_t left_;
  RunVoice* voice_;
};

// The windows measured one after another on the calling thread. Returns the count measured or
// SURVEY_READ_ERROR.
template <class Sample>
int measure_windows(SurveyReader<Sample>& reader, ProcessorState& state) {
  const Kernels& kernels = active_kernels();
  int measured = 0;
  for (;;) {
    int64_t countdown = 0;
    const SurveyItem item = reader.next(countdown);
    if (item == SurveyItem::failed) return SURVEY_READ_ERROR;
    if (item == SurveyItem::end) return measured;
    reader.print_progress(countdown);
    ++measured;
    measure_window(kernels, sample_buffers<Sample>(state).window.data(), state.work_left.data(),
                   state.work_right.data(), state.eq_curve.data());
  }
}

// Throws std::bad_alloc when memory is short.
template <class Sample>
std::vector<SurveySlot<Sample>> make_slots(int count) {
  std::vector<SurveySlot<Sample>> slots(static_cast<size_t>(count));
  for (SurveySlot<Sample>& slot : slots) {
    slot.window.assign(2 * BLOCK_FRAMES, 0);
    slot.left.assign(BLOCK_FRAMES, 0.0f);
    slot.right.assign(BLOCK_FRAMES, 0.0f);
  }
  return slots;
}

// The same on `threads` threads: each transforms a window of its own beside the others, and the
// sums are added in the windows' order, so the curve is the one measure_windows makes.
template <class Sample>
int measure_windows_on_threads(SurveyReader<Sample>& reader, ProcessorState& state, int threads) {
  std::vector<SurveySlot<Sample>> slots;
  try {
    slots = make_slots<Sample>(threads);
  } catch (const std::bad_alloc&) {
    return measure_windows(reader, state);
  }
  const Kernels& kernels = active_kernels();
  const Sample* reading = sample_buffers<Sample>(state).window.data();
  int measured = 0;
  bool failed = false;
  const auto take = [&](SurveySlot<Sample>& slot) {
    slot.item = reader.next(slot.countdown);
    if (slot.item != SurveyItem::window) return false;
    std::memcpy(slot.window.data(), reading, 2 * BLOCK_FRAMES * sizeof(Sample));
    return true;
  };
  const auto work = [&](SurveySlot<Sample>& slot) {
    if (slot.item == SurveyItem::window) {
      transform_window(kernels, slot.window.data(), slot.left.data(), slot.right.data());
    }
  };
  const auto finish = [&](SurveySlot<Sample>& slot) {
    if (slot.item == SurveyItem::failed) failed = true;
    if (slot.item != SurveyItem::window) return false;
    reader.print_progress(slot.countdown);
    ++measured;
    kernels.accumulate_magnitudes(slot.left.data(), slot.right.data(), state.eq_curve.data(),
                                  BLOCK_FRAMES);
    return true;
  };
  run_in_order(slots, take, work, finish);
  return failed ? SURVEY_READ_ERROR : measured;
}

// The reads and measurements of the survey on the state's window of this sample type.
template <class Sample>
int measure_input(SampleSource& input, ProcessorState& state, int64_t half_block_count,
                  const SurveyRange& range, int threads, RunVoice* voice) {
  SurveyReader<Sample> reader(input, sample_buffers<Sample>(state).window.data(),
                              half_block_count, range.bytes, voice);
  return threads > 1 ? measure_windows_on_threads(reader, state, threads)
                     : measure_windows(reader, state);
}

}  // namespace

int measure_eq_curve(SampleSource& input, ProcessorState& state, int64_t half_block_count,
                     int strength, const SurveyRange& range, int threads, RunVoice* voice) {
  if (range.offset != 0 && !seek_source(input, range.offset)) return SURVEY_READ_ERROR;
  const int measured =
      state.sample_type == SampleType::float32
          ? measure_input<float>(input, state, half_block_count, range, threads, voice)
          : measure_input<int16_t>(input, state, half_block_count, range, threads, voice);
  if (measured == SURVEY_READ_ERROR) return SURVEY_READ_ERROR;
  seek_source(input, 0);
  if (measured <= 2) return measured;
  if (voice != nullptr) voice->pass(RunText::account, "preparing EQ curve...         \r");
  // The smoothing's parts on as many threads, each entry the same whichever thread makes it.
  const RunParts run_parts = [](int parts, const std::function<void(int)>& part) {
    run_on_threads(parts, part);
  };
  if (!prepare_eq_curve(active_kernels(), state.eq_curve.data(), BLOCK_FRAMES, measured,
                        strength, threads, run_parts)) {
    return SURVEY_OUT_OF_MEMORY;
  }
  return measured;
}

}  // namespace zelmar
