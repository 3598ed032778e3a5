// The block loop and the finishing steps of a run (run_on_files.h).
#pragma once

#include <cstdint>
#include <vector>

#include "dsp/block/dynamics.h"
#include "dsp/settings.h"
#include "dsp/state.h"
#include "engine/run_ends.h"

namespace zelmar {

struct Kernels;

// The block loop: reads the input in half blocks, processes each window of two half blocks,
// cross-fades its first half with the previous window's second half and writes the blend; the
// first window only primes the loop. Prints the countdown of half blocks left, which starts
// from half_block_count. Returns EXIT_OK at the end of the input, EXIT_INPUT_FAILED after a
// failed read and EXIT_WRITE_FAILED after a failed write (each reported on the console). When
// `deepest_gains` is not null, each processed window's deepest envelope gains are appended to it.
// With `threads` above 1 the windows are shared out among that many threads
// (run_block_loop_on_threads); the console text, the output and the record are the same.
int run_block_loop(ProcessorState& state, const BlockSettings& settings, RunEnds& ends,
                   int64_t half_block_count,
                   std::vector<WindowDeepestGains>* deepest_gains = nullptr, int threads = 1);

// The block loop on `threads` threads (the calling one included): each reads the next window in
// turn and shapes it beside the others, then runs its frame loop, cross-fade and write in the
// windows' order. At most `threads` windows are held at a time; every thread has ended when it
// returns, whatever ended the run.
int run_block_loop_on_threads(ProcessorState& state, const BlockSettings& settings, RunEnds& ends,
                              int64_t half_block_count,
                              std::vector<WindowDeepestGains>* deepest_gains, int threads);

// One step of the block loop, once the newer half of state.input_window holds the next half
// block: keeps the newer half of the previous output as the tail, processes the window, and
// leaves the blend of its first half with the tail (the output half block before the one just
// read) in the window's older half. The streaming processor steps this way too.
void step_window(const Kernels& kernels, ProcessorState& state, const BlockSettings& settings,
                 WindowDeepestGains* deepest = nullptr);

// Before a window is processed: false, with `result` EXIT_WRITE_FAILED, when the caller of the
// run wants it to end (RunObserver::stop_requested); else its progress line, with the count of
// half blocks left, when the ends have a voice.
bool next_window(const RunEnds& ends, int64_t blocks_left, int& result);

// Reports a failed write of the output on the console, unless the ends have none or the output
// is a pipe whose reader went away (EPIPE): that reader tells why it went.
void report_failed_write(const RunEnds& ends);

// The finishing steps: writes the last processed half block and completes the output with zeros
// to the input's length; when both ends are files (and ends.carry_file_ends), copies the input's
// last and first 512 bytes over the output's. Returns EXIT_OK, EXIT_INPUT_FAILED or EXIT_WRITE_FAILED.
int finish_output(ProcessorState& state, RunEnds& ends);

}  // namespace zelmar
