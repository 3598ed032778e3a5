// Which way a run goes once both file names are known, and the converted run itself: decoding to
// a canonical WAV (16-bit for a 16-bit stereo 44,100 Hz input without a loudness stage, float for
// every other), the processing on it in its own sample type, and encoding the result into the
// output's format.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"
#include "engine/run_record.h"
#include "codec/container_sniff.h"
#include "codec/output_format.h"

namespace zelmar {

struct FormatPlan {
  // True when the run is the exact path with today's output: an input taken as 16-bit stereo
  // 44,100 Hz samples and an output named .wav, .raw, .pcm or with an extension that names no
  // audio format. Everything else goes to run_with_formats.
  bool exact_only = true;
  const char* input_path = "";
  const char* output_path = "";
  ContainerGuess input;
  OutputChoice output;
  SampleRange samples;  // where an exact-path input's samples lie
  LoudnessTarget loudness;  // a loudness stage after the processing (never on the exact path)
  int output_fd = -1;   // when open, the output goes there (standard output) instead of the name
  bool name_dropped_tags = false;  // a line naming the input's tags the output cannot hold
  bool replaygain = false;  // the loudness tags of the written sound (the stage measures it)
  int threads = 1;      // how many threads share the survey and the block loop
  // Set when the input's name promises a format (codec/named_format.h) that its first bytes are
  // not: the format named, and what the bytes look like. Such an input is refused.
  const char* promised_format = nullptr;
  std::string actual_content;
};

// Looks at the input (open on `input_fd`, `input_length` bytes; its position is not moved) and at
// the output's format, `output` (what its name's extension or the command line asks for). A run
// with a loudness stage, or with `every_frame`, is never exact_only: it writes a file of its own, a
// WAV where nothing names an audio format. Prints nothing.
FormatPlan plan_formats(int input_fd, const char* input_path, int64_t input_length,
                        const char* output_path, OutputChoice output,
                        const LoudnessTarget& loudness = {}, bool every_frame = false);

// Runs a plan that is not exact_only: refuses (one line, exit code) an unreadable input or an
// output format that cannot be written before any processing; otherwise decodes the input when it
// needs it (a line "converting ..." on standard error), runs the processing with its usual
// console text on the sound, 16-bit or float as the decoder gave it (an exact-path input's own
// samples as floats when a loudness stage follows), encodes into the output's format (through
// the loudness stage when the plan has one), puts the output in place only when it is complete and prints "wrote NAME
// (FORMAT, RATE Hz, N channel[s][, DEPTH])" on standard error. Every frame of the sound is
// processed: the processing runs on the sound with a half block of silence before it and silence
// after it to the end of the next half block but one, and the output keeps the frames in between,
// so that nothing of the sound is left raw, muted or shifted; the equalizer surveys the sound
// alone. The stages overlap where their order allows: the survey reads the decoded sound from the
// decoder's pipe as it comes, and unless a loudness stage or a report needs the processed sound
// twice, the encoder reads it from a pipe as the block loop makes it. Returns the program's exit
// code; no temporary file is left behind. When `record` is not null it receives what run_blocks
// records and, once the processing is done, the sound it read and wrote (run_record.h), open for
// reading.
int run_with_formats(const FormatPlan& plan, int input_fd, const BlockSettings& settings,
                     RunRecord* record = nullptr);

}  // namespace zelmar
