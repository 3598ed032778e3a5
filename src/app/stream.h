// The stream driver: runs one input file through the block processor into one output file.
#pragma once

#include <cstdint>

#include "dsp/settings.h"

namespace zelmar {

// Exit codes of a run.
constexpr int EXIT_OK = 0;
constexpr int EXIT_INPUT_FAILED = -1;   // input not opened, or a read failed
constexpr int EXIT_OUTPUT_FAILED = -2;  // output not opened, or it is the input itself
constexpr int EXIT_WRITE_FAILED = -3;   // a write to the output failed (also: usage errors)
constexpr int EXIT_OUT_OF_MEMORY = -4;  // a buffer could not be allocated

// Streams `input_path` through the block processor into `output_path` ("output.wav", announced
// on the console, when null): half-overlapping windows joined by a linear cross-fade, the output
// completed to the input's length, and the input's first and last 512 bytes copied over it.
// Returns one of the exit codes above.
int run_stream(const char* input_path, const char* output_path, const BlockSettings& settings);

// The processing of run_stream on files already open: `input_fd` positioned at its first byte and
// `input_length` bytes long, `output_fd` empty and positioned at its start. Prints the progress
// and finishing lines and returns one of the exit codes above. Closes neither file.
int process_open_files(int input_fd, int64_t input_length, int output_fd,
                       const BlockSettings& settings);

// Prints "Output file '<path>' could not be opened" on standard output.
void report_output_not_opened(const char* output_path);

}  // namespace zelmar
