/*
 * Drives one run from input file to output file. It opens and checks both files, takes the input's
 * length, allocates the processor state, optionally measures an equalizer curve from the input and
 * builds the block tables. It then streams the input through process_block in half-block steps and
 * finishes the output. The output is written in order, one half block behind the input, then
 * padded with zeros to the input's exact length. Finally the input's first and last bytes are
 * copied over it. Each failure prints a message and returns an EXIT_ code; a given RunRecord
 * collects paths, length, curve, per-block gains and completion.
 */
#include "app/stream.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>

#include "app/platform.h"
#include "app/wav_format.h"
#include "dsp/block_tables.h"
#include "dsp/cross_fade.h"
#include "dsp/process_block.h"
#include "dsp/state.h"
#include "zederu/survey.h"

namespace zelmar {
namespace {

constexpr const char* kDefaultOutput = "output.wav";
constexpr int64_t kEndCopyBytes = 512;

void report_write_error() {
  std::printf("Error writing to output file");
  std::fflush(stdout);
}

void report_no_memory() {
  std::printf("Not enough memory for the processing buffers\n");
  std::fflush(stdout);
}

void report_read_error() {
  std::printf("Error reading input file\n");
  std::fflush(stdout);
}

// Copies `count` bytes at `offset` from the input over the output, through `scratch`.
int copy_range(int input_fd, int output_fd, int64_t offset, int64_t count, void* scratch) {
  // A zero or negative count does nothing, so an empty input copies nothing.
  if (count <= 0) return EXIT_OK;
  // Both files are sought to the same offset, so the bytes land where they were in the input; a
  // short read counts as a read error.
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

// Writes the last processed half block, completes the output with zeros to the input's length
// and copies the input's trailer and header over the output.
int finish_output(ProcessorState& state, int input_fd, int output_fd, int64_t input_length) {
  // Everything so far was written in order from offset 0, so the current position is the output's
  // length.
  int64_t output_length = seek_file(output_fd, 0, SEEK_CUR);
  if (output_length < 0) {
    report_write_error();
    return EXIT_WRITE_FAILED;
  }
  // An input under one half block holds less than the last half block covers: write only what it
  // covers, so the output never grows past the input's length.
  const int64_t last_bytes =
      std::clamp<int64_t>(input_length - output_length, 0, HALF_BLOCK_BYTES);
  // Example: if the input is 100 bytes longer than what has been written, only 100 bytes of the
  // last half block are written.
  if (!write_fully(output_fd, state.output_block.data() + BLOCK_FRAMES,
                   static_cast<size_t>(last_bytes))) {
    report_write_error();
    return EXIT_WRITE_FAILED;
  }
  output_length += last_bytes;
  // The input window is no longer needed, so it is zeroed and used as the padding source, in
  // chunks of its own size.
  std::fill(state.input_window.begin(), state.input_window.end(), int16_t{0});
  const int64_t window_bytes = static_cast<int64_t>(state.input_window.size() * sizeof(int16_t));
  while (output_length < input_length) {
    const int64_t chunk = std::min(window_bytes, input_length - output_length);
    if (!write_fully(output_fd, state.input_window.data(), static_cast<size_t>(chunk))) {
      report_write_error();
      return EXIT_WRITE_FAILED;
    }
    output_length += chunk;
  }
  std::printf("fixing header info   \r");
  std::fflush(stdout);
  // Inputs under 512 bytes are copied whole. The trailer goes first and the header second, so
  // where the two ranges overlap (inputs under 1024 bytes) the header's bytes are the last
  // written.
  const int64_t copy_bytes = std::min(kEndCopyBytes, input_length);
  // The output block serves as scratch only now that its last half block has been written.
  void* scratch = state.output_block.data();
  int result = copy_range(input_fd, output_fd, input_length - copy_bytes, copy_bytes, scratch);
  if (result != EXIT_OK) return result;
  result = copy_range(input_fd, output_fd, 0, copy_bytes, scratch);
  if (result != EXIT_OK) return result;
  // Spaces and a carriage return blank the status line.
  std::printf("                     \r");
  std::fflush(stdout);
  return EXIT_OK;
}

// The block loop: shift, read, process, cross-fade, write. The first window only primes it.
int run_block_loop(ProcessorState& state, const BlockSettings& settings, int input_fd,
                   int output_fd, int64_t half_block_count, RunRecord* record) {
  int16_t* window = state.input_window.data();
  int16_t* output = state.output_block.data();
  int16_t* tail = state.previous_tail.data();
  int64_t block_number = 0;
  int64_t blocks_left = half_block_count;
  // The loop ends only on a failed or short read. A short read, end of input included, returns
  // EXIT_OK, and the bytes it got are not processed; half_block_count feeds only the countdown
  // shown.
  for (;;) {
    ++block_number;
    --blocks_left;
    // These copies must come before the read and process_block overwrite the window's second half
    // and the output block. The tail keeps the previous output's second half for cross_fade_with.
    std::memcpy(window, window + BLOCK_FRAMES, HALF_BLOCK_BYTES);
    std::memcpy(tail, output + BLOCK_FRAMES, HALF_BLOCK_BYTES);
    const ptrdiff_t got = read_fully(input_fd, window + BLOCK_FRAMES, HALF_BLOCK_BYTES);
    if (got < 0) {
      report_read_error();
      return EXIT_INPUT_FAILED;
    }
    if (got != HALF_BLOCK_BYTES) return EXIT_OK;
    // blocks_left counts down from half_block_count - 1; the carriage return keeps the status on
    // one console line.
    std::printf("block %lld ...          \r", static_cast<long long>(blocks_left));
    std::fflush(stdout);
    WindowDeepestGains* deepest = nullptr;
    // One WindowDeepestGains entry is appended per processed block; process_block gets null when
    // no record is kept.
    if (record != nullptr) deepest = &record->deepest_gains.emplace_back();
    process_block(state, settings, deepest);
    cross_fade_with(block_path_in_use(), tail, output, window);
    // The first block only fills the window's history, so nothing is written for it. After that
    // each write lags the read by a half block, and finish_output writes the last one.
    if (block_number == 1) continue;
    // The window's first half block is written as cross_fade_with leaves it.
    if (!write_fully(output_fd, window, HALF_BLOCK_BYTES)) {
      report_write_error();
      return EXIT_WRITE_FAILED;
    }
  }
}

}  // namespace

int run_stream(const char* input_path, const char* output_path, const BlockSettings& settings,
               RunRecord* record) {
  FileHandle input = open_input_file(input_path);
  if (!input.is_open()) {
    std::printf("Input file '%s' could not be opened\n", input_path);
    return EXIT_INPUT_FAILED;
  }
  // This only warns; an input with an unexpected format is still processed.
  warn_about_unexpected_wav_format(input.fd(), input_path);
  // The length comes from seeking to the end, so the position must go back to 0 before any
  // reading.
  const int64_t input_length = seek_file(input.fd(), 0, SEEK_END);
  if (input_length < 0 || seek_file(input.fd(), 0, SEEK_SET) != 0) {
    std::printf("Input file '%s' could not be opened\n", input_path);
    return EXIT_INPUT_FAILED;
  }
  if (output_path == nullptr) {
    output_path = kDefaultOutput;
    std::printf("saving file as: %s\n", output_path);
  }
  if (is_same_file(input.fd(), output_path)) {
    std::printf("Output file '%s' is the input file\n", output_path);
    return EXIT_OUTPUT_FAILED;
  }
  FileHandle output = open_output_file(output_path);
  if (!output.is_open()) {
    std::printf("Output file '%s' could not be opened\n", output_path);
    return EXIT_OUTPUT_FAILED;
  }

  // The record gets these fields only once both files are open.
  if (record != nullptr) {
    record->input_path = input_path;
    record->output_path = output_path;
    record->input_length = input_length;
  }

  ProcessorState state;
  try {
    // An allocation failure here, or in prepare_block_tables, becomes EXIT_OUT_OF_MEMORY rather
    // than an escaping exception.
    init_processor_state(state);
  } catch (const std::bad_alloc&) {
    report_no_memory();
    return EXIT_OUT_OF_MEMORY;
  }
  // Halving the byte count gives 16-bit samples, which are split into BLOCK_FRAMES-sized half
  // blocks; a remainder is not counted.
  const int64_t half_block_count = (input_length / 2) / BLOCK_FRAMES;

  if (settings.auto_eq > 0) {
    // The user's strength 1..100 is passed as 0..99, and the survey reads the same input
    // descriptor before the block loop does.
    const int measured =
        measure_eq_curve(input.fd(), state, BLOCK_FRAMES, half_block_count, settings.auto_eq - 1);
    if (measured == SURVEY_READ_ERROR) {
      report_read_error();
      return EXIT_INPUT_FAILED;
    }
    if (measured == SURVEY_OUT_OF_MEMORY) {
      std::printf("Not enough memory for the equalizer curve\n");
      return EXIT_OUT_OF_MEMORY;
    }
    if (record != nullptr) record->eq_curve.assign(state.eq_curve.begin(), state.eq_curve.end());
  }
  try {
    prepare_block_tables(state, settings);
  } catch (const std::bad_alloc&) {
    report_no_memory();
    return EXIT_OUT_OF_MEMORY;
  }
  lower_thread_priority();

  const int loop_result =
      run_block_loop(state, settings, input.fd(), output.fd(), half_block_count, record);
  // On a loop failure the output is not finished and completed is left unset.
  if (loop_result != EXIT_OK) return loop_result;
  const int result = finish_output(state, input.fd(), output.fd(), input_length);
  // completed is true only when both the block loop and finish_output succeed.
  if (record != nullptr) record->completed = result == EXIT_OK;
  return result;
}

}  // namespace zelmar
