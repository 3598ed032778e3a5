// Which way a run goes once both file names are known, and the converted run itself: decoding to
// a canonical WAV (16-bit for a 16-bit stereo 44,100 Hz input without a loudness stage, float for
// every other), the processing on it in its own sample type, and encoding the result into the
// output's format.
#pragma once

#include <cstdint>
#include <string>

#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"
#include "engine/run_observer.h"
#include "engine/run_record.h"
#include "codec/container_sniff.h"
#include "codec/output_format.h"

namespace zelmar {

// What the caller asks of the run besides the two names and the settings.
struct OutputRequest {
  // The format to write whatever the output's name says (--output-format); by default the
  // name's extension decides, and "-" is written as a .wav output would be.
  const OutputFormat* format = nullptr;
  // Where an output named "-" goes: standard output's own descriptor, kept apart from the console
  // text (io/standard_streams.h).
  int standard_output_fd = -1;
  // The loudness stage after the processing (--loudness, --true-peak), when active().
  LoudnessTarget loudness;
  // A 16-bit stereo 44,100 Hz input processed as the converted path processes a sound, every
  // frame of it, rather than by the exact path (--every-frame).
  bool every_frame = false;
  // A line naming the input's tags that the output's format cannot hold (--verbose).
  bool name_dropped_tags = false;
  // The written sound's loudness tags (--replaygain): the loudness stage measures it.
  bool replaygain = false;
  // How many threads share the survey and the block loop (engine/run_threads.h).
  int threads = 1;
  // The block loop's thread a little lower in priority, as the program runs it; a library's
  // caller keeps its thread's priority.
  bool lower_priority = false;
  // Where the codec helpers lie when they are not beside the running program (a program
  // processing through the library); empty: beside it.
  std::string helper_folder;
};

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
  // An exact-path input that holds nothing but its samples (raw, or a WAV of a plain 44-byte
  // header and the samples): no tags or other chunks for an output to carry.
  bool bare_samples = false;
  OutputRequest request;  // its loudness stage is never on the exact path
  int output_fd = -1;   // when open, the output goes there (standard output) instead of the name
  // Set when the input's name promises a format (codec/named_format.h) that its first bytes are
  // not: the format named, and what the bytes look like. Such an input is refused.
  const char* promised_format = nullptr;
  std::string actual_content;
};

// The input of a plan: open on `fd` (its position is not moved), `length` bytes, and its name.
struct PlannedInput {
  int fd = -1;
  const char* path = "";
  int64_t length = 0;
};

// Looks at the input and at the output's format, `output` (what its name's extension or the
// request asks for). A run with a loudness stage, or with `every_frame`, is never exact_only: it
// writes a file of its own, a WAV where nothing names an audio format. Says nothing.
FormatPlan plan_formats(const PlannedInput& input, const char* output_path, OutputChoice output,
                        const OutputRequest& request);

// Runs a plan that is not exact_only: refuses (one line, exit code) an unreadable input or an
// output format that cannot be written before any processing; otherwise decodes the input when it
// needs it (the helper's line "converting ..."), runs the processing with its usual progress text
// on the sound, 16-bit or float as the decoder gave it (an exact-path input's own samples as
// floats when a loudness stage follows), encodes into the output's format (through the loudness
// stage when the plan has one), puts the output in place only when it is complete and says "wrote
// NAME (FORMAT, RATE Hz, N channel[s][, DEPTH])" aside. Every frame of the sound is processed: the
// processing runs on the sound with a half block of silence before it and silence after it to the
// end of the next half block but one, and the output keeps the frames in between, so that nothing
// of the sound is left raw, muted or shifted; the equalizer surveys the sound alone. The stages
// overlap where their order allows: the survey reads the decoded sound from the decoder's pipe as
// it comes, and unless a loudness stage or a report needs the processed sound twice, the encoder
// reads it from a pipe as the block loop makes it. Returns the program's exit code; no temporary
// file is left behind. When `record` is not null it receives what run_blocks records and, once the
// processing is done, the sound it read and wrote (run_record.h), open for reading.
int run_with_formats(const FormatPlan& plan, int input_fd, const BlockSettings& settings,
                     RunRecord* record, RunVoice& voice);

}  // namespace zelmar
