/*
 * Drives a run's window loop. Each half block is read into the window, the previous output's
 * second half is kept as the tail, the block is processed, and the cross-fade of tail and new
 * output is written out, except after the first window. finish_output then writes the last
 * processed half block, pads with zeros up to the input's length, and copies the input's last and
 * first bytes over the output. Each step dispatches on the state's sample type to an int16_t or
 * float template.
 */
#include "engine/block_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/status_codes.h"
#include "dsp/block/process_block.h"
#include "dsp/cross_fade.h"
#include "engine/messages.h"
#include "io/posix_file.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

// How many bytes finish_output copies from each end of the input over the output, or the whole
// input when it is shorter.
constexpr int64_t kEndCopyBytes = 512;

// Copies `count` bytes at `offset` from the input file over the output file, through `scratch`.
int copy_range(int input_fd, int output_fd, int64_t offset, int64_t count, void* scratch,
               RunVoice& voice) {
  // A zero or negative count copies nothing and succeeds; a failed read and a failed write give
  // different exit codes.
  if (count <= 0) return EXIT_OK;
  if (seek_file(input_fd, offset, SEEK_SET) < 0 ||
      read_fully(input_fd, scratch, static_cast<size_t>(count)) != count) {
    report_read_error(voice);
    return EXIT_INPUT_FAILED;
  }
  if (seek_file(output_fd, offset, SEEK_SET) < 0 ||
      !write_fully(output_fd, scratch, static_cast<size_t>(count))) {
    report_write_error(voice);
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

// Without a voice nothing is shown.
void print_line(const RunEnds& ends, const char* text) {
  if (ends.voice != nullptr) ends.voice->pass(RunText::account, text);
}

}  // namespace

// Returns false, with result set to EXIT_WRITE_FAILED, when the voice asks to stop. Without a
// voice every window goes ahead silently. The carriage return and trailing spaces redraw the count
// on one line.
bool next_window(const RunEnds& ends, int64_t blocks_left, int& result) {
  if (ends.voice == nullptr) return true;
  if (ends.voice->stop_requested()) {
    result = EXIT_WRITE_FAILED;
    return false;
  }
  ends.voice->say(RunText::account, "block %lld ...          \r",
                  static_cast<long long>(blocks_left));
  return true;
}

// A broken pipe (EPIPE) goes unreported, so errno must still hold the failed write's error when
// this is called.
void report_failed_write(const RunEnds& ends) {
  if (ends.voice != nullptr && errno != EPIPE) report_write_error(*ends.voice);
}

namespace {

// The tail is copied before processing, while the output buffer still holds the previous block's
// output.
template <class Sample>
void step_window_of(const Kernels& kernels, ProcessorState& state, const BlockSettings& settings,
                    WindowDeepestGains* deepest) {
  const SampleBuffers<Sample> buffers = sample_buffers<Sample>(state);
  Sample* output = buffers.output.data();
  std::memcpy(buffers.tail.data(), output + HALF_BLOCK_SAMPLES,
              HALF_BLOCK_SAMPLES * sizeof(Sample));
  process_block_with(kernels, state, settings, deepest);
  cross_fade_samples(kernels, buffers.tail.data(), output, buffers.window.data());
}

template <class Sample>
int block_loop(ProcessorState& state, const BlockSettings& settings, RunEnds& ends,
               int64_t half_block_count, std::vector<WindowDeepestGains>* deepest_gains) {
  const Kernels& kernels = active_kernels();
  Sample* window = sample_buffers<Sample>(state).window.data();
  int64_t block_number = 0;
  int64_t blocks_left = half_block_count;
  // The first window is processed but not written, so the output lags the input by one half block;
  // write_last_half_block makes up that half at the end.
  for (;;) {
    ++block_number;
    --blocks_left;
    const HalfBlockRead read = read_next_half_block(ends.input, window);
    if (read == HalfBlockRead::failed) {
      if (ends.voice != nullptr) report_read_error(*ends.voice);
      return EXIT_INPUT_FAILED;
    }
    // The end of input returns success with nothing written here; the last half block is left to
    // finish_output.
    if (read == HalfBlockRead::ended) return EXIT_OK;
    int stopped = EXIT_OK;
    if (!next_window(ends, blocks_left, stopped)) return stopped;
    WindowDeepestGains* deepest = nullptr;
    // One entry per window processed, in order, only when the caller collects the deepest gains.
    if (deepest_gains != nullptr) deepest = &deepest_gains->emplace_back();
    step_window_of<Sample>(kernels, state, settings, deepest);
    if (block_number == 1) continue;
    if (!write_to_sink(ends.output, window, HALF_BLOCK_SAMPLES * sizeof(Sample))) {
      report_failed_write(ends);
      return EXIT_WRITE_FAILED;
    }
  }
}

// Writes the last processed half block and the zeros after it (finish_output).
template <class Sample>
int write_last_half_block(ProcessorState& state, RunEnds& ends) {
  const SampleBuffers<Sample> buffers = sample_buffers<Sample>(state);
  const int64_t input_length = ends.input_length;
  constexpr int64_t kHalfBlockBytes = HALF_BLOCK_SAMPLES * sizeof(Sample);
  // An input under one half block holds less than the last half block covers: write only what it
  // covers, so the output never grows past the input's length.
  const int64_t last_bytes =
      std::clamp<int64_t>(input_length - ends.output.written, 0, kHalfBlockBytes);
  if (!write_to_sink(ends.output, buffers.output.data() + HALF_BLOCK_SAMPLES,
                     static_cast<size_t>(last_bytes))) {
    report_failed_write(ends);
    return EXIT_WRITE_FAILED;
  }
  // The cleared window serves as a source of zeros, at most one window's bytes per write.
  std::fill(buffers.window.begin(), buffers.window.end(), Sample{0});
  const int64_t window_bytes = static_cast<int64_t>(buffers.window.size() * sizeof(Sample));
  // The loop relies on each write_to_sink moving ends.output.written forward by the chunk it
  // wrote.
  while (ends.output.written < input_length) {
    const int64_t chunk = std::min(window_bytes, input_length - ends.output.written);
    if (!write_to_sink(ends.output, buffers.window.data(), static_cast<size_t>(chunk))) {
      report_failed_write(ends);
      return EXIT_WRITE_FAILED;
    }
  }
  return EXIT_OK;
}

}  // namespace

// The same dispatch as run_block_loop, for one window stepped by a caller.
void step_window(const Kernels& kernels, ProcessorState& state, const BlockSettings& settings,
                 WindowDeepestGains* deepest) {
  if (state.sample_type == SampleType::float32) {
    step_window_of<float>(kernels, state, settings, deepest);
  } else {
    step_window_of<int16_t>(kernels, state, settings, deepest);
  }
}

int run_block_loop(ProcessorState& state, const BlockSettings& settings, RunEnds& ends,
                   int64_t half_block_count, std::vector<WindowDeepestGains>* deepest_gains,
                   int threads) {
  // Above one thread, the whole loop goes to run_block_loop_on_threads; 0 and 1 run here.
  if (threads > 1) {
    return run_block_loop_on_threads(state, settings, ends, half_block_count, deepest_gains,
                                     threads);
  }
  if (state.sample_type == SampleType::float32) {
    return block_loop<float>(state, settings, ends, half_block_count, deepest_gains);
  }
  return block_loop<int16_t>(state, settings, ends, half_block_count, deepest_gains);
}

// The ends are copied only after all samples are written, since they overwrite the bytes already
// there. The last bytes go first, then the first.
int finish_output(ProcessorState& state, RunEnds& ends) {
  const int written = state.sample_type == SampleType::float32
                          ? write_last_half_block<float>(state, ends)
                          : write_last_half_block<int16_t>(state, ends);
  if (written != EXIT_OK) return written;
  const int64_t input_length = ends.input_length;
  print_line(ends, "fixing header info   \r");
  // Samples in memory have no header or trailer to carry.
  if (ends.carry_file_ends && ends.input.fd >= 0 && ends.output.fd >= 0) {
    // For an input of 300 bytes, copy_bytes is 300, and both copies cover the whole file from
    // offset 0.
    const int64_t copy_bytes = std::min(kEndCopyBytes, input_length);
    unsigned char scratch[kEndCopyBytes];
    const int input_fd = ends.input.fd;
    const int output_fd = ends.output.fd;
    RunVoice silent;
    // Without a voice, a local default RunVoice receives copy_range's reports.
    RunVoice& voice = ends.voice != nullptr ? *ends.voice : silent;
    int result =
        copy_range(input_fd, output_fd, input_length - copy_bytes, copy_bytes, scratch, voice);
    if (result != EXIT_OK) return result;
    result = copy_range(input_fd, output_fd, 0, copy_bytes, scratch, voice);
    if (result != EXIT_OK) return result;
  }
  // Spaces and a carriage return blank the status line.
  print_line(ends, "                     \r");
  return EXIT_OK;
}

}  // namespace zelmar
