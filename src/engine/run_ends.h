// The two ends of a run: what it reads, what it writes, and whether it talks on the console.
#pragma once

#include <cstdint>

#include "dsp/samples.h"
#include "engine/run_observer.h"
#include "io/half_block_reader.h"
#include "io/sample_sink.h"

namespace zelmar {

struct RunEnds {
  SampleSource input;        // positioned at its start
  int64_t input_length = 0;  // in bytes
  SampleSink output;         // empty
  // What the input holds and the output receives: 16-bit samples (the exact path) or floats (the
  // float path), interleaved stereo at 44,100 Hz either way.
  SampleType sample_type = SampleType::int16;
  // Where the progress lines and the failure messages (engine/messages.h) go; none for memory
  // runs.
  RunVoice* voice = nullptr;
  // Between two files, the input's first and last 512 bytes are copied over the output's at the
  // end (a WAV header carried over); off for an output that cannot be written twice (a pipe).
  bool carry_file_ends = true;
};

// Ends that are two open files, as the program runs them.
inline RunEnds file_ends(int input_fd, int64_t input_length, int output_fd, RunVoice* voice,
                         SampleType sample_type = SampleType::int16) {
  return {file_source(input_fd), input_length, file_sink(output_fd), sample_type, voice, true};
}

}  // namespace zelmar
