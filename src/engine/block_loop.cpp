#include "engine/block_loop.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "common/status_codes.h"
#include "dsp/block/process_block.h"
#include "engine/messages.h"
#include "io/posix_file.h"
#include "simd/kernels.h"

namespace zelmar {
namespace {

constexpr int64_t kEndCopyBytes = 512;

// Copies `count` bytes at `offset` from the input file over the output file, through `scratch`.
int copy_range(int input_fd, int output_fd, int64_t offset, int64_t count, void* scratch) {
  if (count <= 0) return EXIT_OK;
  if (seek_file(input_fd, offset, SEEK_SET) < 0 ||
      read_fully(input_fd, scratch, static_cast<size_t>(count)) != count) {
    report_read_error();
    return EXIT_INPUT_FAILED;
  }
  if (seek_file(output_fd, offset, SEEK_SET) < 0 ||
      !write_fully(output_fd, scratch, static_cast<size_t>(count))) {
    report_write_error();
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

void print_line(const RunEnds& ends, const char* text) {
  if (!ends.console) return;
  std::printf("%s", text);
  std::fflush(stdout);
}

}  // namespace

void print_block_progress(const RunEnds& ends, int64_t blocks_left) {
  if (!ends.console) return;
  std::printf("block %lld ...          \r", static_cast<long long>(blocks_left));
  std::fflush(stdout);
}

void report_failed_write(const RunEnds& ends) {
  if (ends.console && errno != EPIPE) report_write_error();
}

void step_window(const Kernels& kernels, ProcessorState& state, const BlockSettings& settings,
                 WindowDeepestGains* deepest) {
  int16_t* output = state.output_block.data();
  std::memcpy(state.previous_tail.data(), output + BLOCK_FRAMES, HALF_BLOCK_BYTES);
  process_block_with(kernels, state, settings, deepest);
  kernels.cross_fade(state.previous_tail.data(), output, state.input_window.data());
}

int run_block_loop(ProcessorState& state, const BlockSettings& settings, RunEnds& ends,
                   int64_t half_block_count, std::vector<WindowDeepestGains>* deepest_gains,
                   int threads) {
  if (threads > 1) {
    return run_block_loop_on_threads(state, settings, ends, half_block_count, deepest_gains,
                                     threads);
  }
  const Kernels& kernels = active_kernels();
  int16_t* window = state.input_window.data();
  int64_t block_number = 0;
  int64_t blocks_left = half_block_count;
  for (;;) {
    ++block_number;
    --blocks_left;
    const HalfBlockRead read = read_next_half_block(ends.input, window);
    if (read == HalfBlockRead::failed) {
      if (ends.console) report_read_error();
      return EXIT_INPUT_FAILED;
    }
    if (read == HalfBlockRead::ended) return EXIT_OK;
    print_block_progress(ends, blocks_left);
    WindowDeepestGains* deepest = nullptr;
    if (deepest_gains != nullptr) deepest = &deepest_gains->emplace_back();
    step_window(kernels, state, settings, deepest);
    if (block_number == 1) continue;
    if (!write_to_sink(ends.output, window, HALF_BLOCK_BYTES)) {
      report_failed_write(ends);
      return EXIT_WRITE_FAILED;
    }
  }
}

int finish_output(ProcessorState& state, RunEnds& ends) {
  const int64_t input_length = ends.input_length;
  // An input under one half block holds less than the last half block covers: write only what it
  // covers, so the output never grows past the input's length.
  const int64_t last_bytes =
      std::clamp<int64_t>(input_length - ends.output.written, 0, HALF_BLOCK_BYTES);
  if (!write_to_sink(ends.output, state.output_block.data() + BLOCK_FRAMES,
                     static_cast<size_t>(last_bytes))) {
    report_failed_write(ends);
    return EXIT_WRITE_FAILED;
  }
  std::fill(state.input_window.begin(), state.input_window.end(), int16_t{0});
  const int64_t window_bytes = static_cast<int64_t>(state.input_window.size() * sizeof(int16_t));
  while (ends.output.written < input_length) {
    const int64_t chunk = std::min(window_bytes, input_length - ends.output.written);
    if (!write_to_sink(ends.output, state.input_window.data(), static_cast<size_t>(chunk))) {
      report_failed_write(ends);
      return EXIT_WRITE_FAILED;
    }
  }
  print_line(ends, "fixing header info   \r");
  // Samples in memory have no header or trailer to carry.
  if (ends.carry_file_ends && ends.input.fd >= 0 && ends.output.fd >= 0) {
    const int64_t copy_bytes = std::min(kEndCopyBytes, input_length);
    void* scratch = state.output_block.data();
    const int input_fd = ends.input.fd;
    const int output_fd = ends.output.fd;
    int result = copy_range(input_fd, output_fd, input_length - copy_bytes, copy_bytes, scratch);
    if (result != EXIT_OK) return result;
    result = copy_range(input_fd, output_fd, 0, copy_bytes, scratch);
    if (result != EXIT_OK) return result;
  }
  print_line(ends, "                     \r");
  return EXIT_OK;
}

}  // namespace zelmar
