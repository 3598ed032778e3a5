// The block loop on several threads (block_loop.h): each thread reads a window in turn, shapes it
// (the first half of process_block, which depends on nothing carried from window to window) while
// the other threads shape theirs, then waits for its turn to run the frame loop, which carries the
// gains on, the cross-fade and the write. The turns go in the windows' order, so the gains, the
// console text and the bytes written are those of run_block_loop on one thread.
#include <cstring>
#include <new>
#include <utility>
#include <vector>

#include "common/status_codes.h"
#include "dsp/block/process_block.h"
#include "engine/block_loop.h"
#include "dsp/cross_fade.h"
#include "engine/messages.h"
#include "common/ordered_workers.h"
#include "io/half_block_reader.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

// One thread's window between its read and its turn: the samples, and the bands shaped from them.
template <class Sample>
struct WindowSlot {
  RunVector<Sample> window;
  RunVector<float> high_left;
  RunVector<float> high_right;
  RunVector<float> low_left;
  RunVector<float> low_right;
  HalfBlockRead read = HalfBlockRead::ended;

  WindowBands bands() {
    return {high_left.data(), high_right.data(), low_left.data(), low_right.data()};
  }
};

// Throws std::bad_alloc when memory is short.
template <class Sample>
std::vector<WindowSlot<Sample>> make_slots(int count) {
  std::vector<WindowSlot<Sample>> slots(static_cast<size_t>(count));
  for (WindowSlot<Sample>& slot : slots) {
    slot.window.assign(2 * BLOCK_FRAMES, 0);
    for (RunVector<float>* band :
         {&slot.high_left, &slot.high_right, &slot.low_left, &slot.low_right}) {
      band->assign(BLOCK_FRAMES, 0.0f);
    }
  }
  return slots;
}

// Exchanges the slot's bands with the state's own arrays, which the frame loop reads: pointers
// change hands, no samples move.
template <class Sample>
void swap_bands(ProcessorState& state, WindowSlot<Sample>& slot) {
  std::swap(state.work_left, slot.high_left);
  std::swap(state.work_right, slot.high_right);
  std::swap(state.low_left, slot.low_left);
  std::swap(state.low_right, slot.low_right);
}

template <class Sample>
int block_loop_on_threads(ProcessorState& state, const BlockSettings& settings, RunEnds& ends,
                          int64_t half_block_count,
                          std::vector<WindowDeepestGains>* deepest_gains, int threads) {
  std::vector<WindowSlot<Sample>> slots;
  try {
    slots = make_slots<Sample>(threads);
  } catch (const std::bad_alloc&) {
    // The same run on the calling thread needs no more memory than it has.
    return run_block_loop(state, settings, ends, half_block_count, deepest_gains, 1);
  }
  const Kernels& kernels = active_kernels();
  const SampleBuffers<Sample> buffers = sample_buffers<Sample>(state);
  constexpr size_t kHalfBlockBytes = HALF_BLOCK_SAMPLES * sizeof(Sample);
  Sample* reading = buffers.window.data();
  Sample* output = buffers.output.data();
  Sample* tail = buffers.tail.data();
  int64_t block_number = 0;
  int64_t blocks_left = half_block_count;
  int result = EXIT_OK;

  const auto take = [&](WindowSlot<Sample>& slot) {
    slot.read = read_next_half_block(ends.input, reading);
    if (slot.read != HalfBlockRead::full) return false;
    std::memcpy(slot.window.data(), reading, 2 * kHalfBlockBytes);
    return true;
  };
  const auto work = [&](WindowSlot<Sample>& slot) {
    if (slot.read == HalfBlockRead::full) {
      shape_window(kernels, state, settings, slot.window.data(), slot.bands());
    }
  };
  const auto finish = [&](WindowSlot<Sample>& slot) {
    ++block_number;
    --blocks_left;
    std::memcpy(tail, output + HALF_BLOCK_SAMPLES, kHalfBlockBytes);
    if (slot.read == HalfBlockRead::failed) {
      if (ends.voice != nullptr) report_read_error(*ends.voice);
      result = EXIT_INPUT_FAILED;
      return false;
    }
    if (slot.read == HalfBlockRead::ended || !next_window(ends, blocks_left, result)) return false;
    WindowDeepestGains* deepest = nullptr;
    if (deepest_gains != nullptr) deepest = &deepest_gains->emplace_back();
    swap_bands(state, slot);
    finish_window(kernels, state, settings, deepest);
    swap_bands(state, slot);
    // The blend goes where this window's older half was; the slot is read again only after its
    // next take.
    Sample* blend = slot.window.data();
    cross_fade_samples(kernels, tail, output, blend);
    if (block_number == 1) return true;
    if (!write_to_sink(ends.output, blend, kHalfBlockBytes)) {
      report_failed_write(ends);
      result = EXIT_WRITE_FAILED;
      return false;
    }
    return true;
  };
  run_in_order(slots, take, work, finish);
  return result;
}

}  // namespace

int run_block_loop_on_threads(ProcessorState& state, const BlockSettings& settings, RunEnds& ends,
                              int64_t half_block_count,
                              std::vector<WindowDeepestGains>* deepest_gains, int threads) {
  if (state.sample_type == SampleType::float32) {
    return block_loop_on_threads<float>(state, settings, ends, half_block_count, deepest_gains,
                                        threads);
  }
  return block_loop_on_threads<int16_t>(state, settings, ends, half_block_count, deepest_gains,
                                        threads);
}

}  // namespace zelmar
