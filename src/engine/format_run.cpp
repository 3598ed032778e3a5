#include "engine/format_run.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/status_codes.h"
#include "engine/messages.h"
#include "engine/own_loudness_stage.h"
#include "engine/run_blocks.h"
#include "engine/survey_pass.h"
#include "io/half_block_reader.h"
#include "codec/codec_process.h"
#include "codec/named_format.h"
#include "dsp/loudness/k_weighted_meter.h"
#include "dsp/loudness/loudness_outcome.h"
#include "codec/codec_protocol.h"
#include "io/posix_file.h"
#include "io/temp_files.h"

namespace zelmar {
namespace {

// The format written: an M4A of ALAC stays ALAC.
OutputFormat written_format(OutputFormat format, const SoundShape& shape) {
  return format == OutputFormat::m4a && shape.alac ? OutputFormat::alac : format;
}

// ---- One converted run -------------------------------------------------------------------------

// A codec helper program: its name and where it lies.
struct Helper {
  const char* name = CODEC_HELPER_NAME;
  std::string path;
};

// What every step of one converted run needs.
struct ConvertedRun {
  const FormatPlan& plan;
  int input_fd;
  const BlockSettings& settings;
  RunRecord* record;
  RunVoice& voice;
  Helper decoder;
  Helper encoder;
  // Where the helpers' own lines go: the observer's descriptor, or else a memory file whose
  // lines are handed on as asides once a helper has ended (pass_on_helper_lines).
  FileHandle collected_lines;
  int helper_lines_fd = -1;
  int64_t lines_passed = 0;
};

void pass_on_helper_lines(ConvertedRun& run) {
  if (!run.collected_lines.is_open()) return;
  char buffer[4096];
  for (;;) {
    const ptrdiff_t got =
        read_fully_at(run.collected_lines.fd(), buffer, sizeof buffer, run.lines_passed);
    if (got <= 0) return;
    run.voice.pass(RunText::aside, std::string_view(buffer, static_cast<size_t>(got)));
    run.lines_passed += got;
  }
}

// Sends the helpers' lines where the observer wants them.
void direct_helper_lines(ConvertedRun& run) {
  run.helper_lines_fd = run.voice.helper_messages_fd();
  if (run.helper_lines_fd >= 0) return;
  run.collected_lines = FileHandle(memfd_create("zelmar2-codec-lines", MFD_CLOEXEC));
  // Without a memory file they are dropped rather than left on the caller's streams.
  if (!run.collected_lines.is_open()) {
    run.collected_lines = FileHandle(open("/dev/null", O_RDWR | O_CLOEXEC));
  }
  run.helper_lines_fd = run.collected_lines.fd();
}

// Starts a helper, unless the caller has asked the run to stop. False after one line.
bool start_helper(ConvertedRun& run, const Helper& helper, const CodecRequest& order,
                  HelperFiles files, int failure_code, RunningHelper& running) {
  if (run.voice.stop_requested()) return false;
  files.messages = run.helper_lines_fd;
  if (start_codec_helper(helper.path, order, files, failure_code, running)) {
    run.voice.helper_started(running.pid);
    return true;
  }
  run.voice.pass(RunText::aside, running.problem);
  return false;
}

// Waits for a started helper and hands on what it said.
HelperResult finish_helper(ConvertedRun& run, RunningHelper& running) {
  const pid_t pid = running.pid;
  const HelperResult result = finish_codec_helper(running);
  run.voice.helper_ended(pid);
  pass_on_helper_lines(run);
  run.voice.pass(RunText::aside, result.problem);
  return result;
}

void stop_helper(ConvertedRun& run, RunningHelper& running) {
  const pid_t pid = running.pid;
  stop_codec_helper(running);
  run.voice.helper_ended(pid);
  pass_on_helper_lines(run);
}

// ---- Refusals before anything is processed -----------------------------------------------------

int refuse_output_format(const ConvertedRun& run) {
  const FormatPlan& plan = run.plan;
  if (plan.output.kind == OutputKind::unwritable) {
    run.voice.say(RunText::aside,
                  "Output file '%s' is in a format that cannot be written; supported: %s\n",
                  plan.output_path, writable_extensions());
  } else {
    run.voice.say(RunText::aside,
                  "Output file '%s' names no audio format to write the converted sound in; end "
                  "it in one of: %s\n",
                  plan.output_path, writable_extensions());
  }
  return EXIT_OUTPUT_FAILED;
}

bool helper_missing(const ConvertedRun& run, const Helper& helper) {
  if (!helper.path.empty() && access(helper.path.c_str(), X_OK) == 0) return false;
  run.voice.say(RunText::aside, "The codec helper %s is missing beside zelmar2 (%s)\n",
                helper.name, helper.path.c_str());
  return true;
}

// Refuses what cannot be read or written, and finds the helpers: MP4 inputs and M4A outputs go
// to the helper with FFmpeg's libraries, everything else to the one that loads quickly. Returns
// EXIT_OK or the exit code after the refusal's line.
int refuse_or_find_helpers(ConvertedRun& run) {
  const FormatPlan& plan = run.plan;
  if (plan.input.kind == ContainerKind::unreadable) {
    run.voice.say(RunText::aside,
                  "Input file '%s' is %s, which cannot be read; convert it first, e.g. ffmpeg -i "
                  "'%s' in.flac\n",
                  plan.input_path, plan.input.name, plan.input_path);
    return EXIT_INPUT_FAILED;
  }
  if (plan.output.kind != OutputKind::writable) return refuse_output_format(run);
  if (is_mp4_container(plan.input)) run.decoder.name = CODEC_M4A_HELPER_NAME;
  if (is_m4a_format(plan.output.format)) run.encoder.name = CODEC_M4A_HELPER_NAME;
  run.decoder.path = codec_helper_path(run.decoder.name, plan.request.helper_folder);
  run.encoder.path = codec_helper_path(run.encoder.name, plan.request.helper_folder);
  const bool decode = plan.input.kind == ContainerKind::decodable;
  if (decode && helper_missing(run, run.decoder)) return EXIT_INPUT_FAILED;
  if (helper_missing(run, run.encoder)) return EXIT_OUTPUT_FAILED;
  return EXIT_OK;
}

// ---- The output --------------------------------------------------------------------------------

// Where the encoder writes: the output made under no name and put in place when complete, or, for
// a run that only measures (an album's first look at a track), an empty sink.
struct RunOutput {
  bool writes = true;
  StagedOutput staged;
  FileHandle no_output;
  int fd() const { return writes ? staged.fd() : no_output.fd(); }
};

int open_output(const ConvertedRun& run, RunOutput& output) {
  const FormatPlan& plan = run.plan;
  output.writes = plan.request.loudness.measure != LoudnessMeasure::blocks_only;
  bool opened = false;
  if (!output.writes) {
    output.no_output = FileHandle(open("/dev/null", O_WRONLY | O_CLOEXEC));
    opened = output.no_output.is_open();
  } else {
    opened = plan.output_fd >= 0 ? output.staged.prepare_descriptor(plan.output_fd)
                                 : output.staged.prepare(plan.output_path);
  }
  if (opened) return EXIT_OK;
  report_output_not_opened(run.voice, plan.output_path);
  return EXIT_OUTPUT_FAILED;
}

// ---- The padded sound --------------------------------------------------------------------------

// The processed intermediate: a half block of silence, the sound, then silence to the end of the
// half block after the one where the sound ends. The block loop then renders every frame of the
// sound twice and cross-fades the two (the first and last half blocks of a file get one
// rendering), and the copies of the first and last 512 bytes carry only silence.
int64_t half_block_bytes(SampleType type) {
  return int64_t{HALF_BLOCK_SAMPLES} * sample_bytes(type);
}
int64_t leading_silence_bytes(SampleType type) { return half_block_bytes(type); }

int64_t padded_length(int64_t sound_bytes, SampleType type) {
  const int64_t half_block = half_block_bytes(type);
  const int64_t end = leading_silence_bytes(type) + sound_bytes;
  const int64_t half_blocks = (end + half_block - 1) / half_block;
  return (half_blocks + 1) * half_block;
}

// The sound as the processing reads it, in a file without a name.
struct PaddedSound {
  FileHandle file;
  SampleType type = SampleType::int16;
  int64_t sound_bytes = 0;   // the sound's, after the leading silence
  std::vector<float> curve;  // the equalizer's, when it was surveyed while decoding
  SoundShape shape;          // the input's, as the output keeps it
  bool decoded = false;      // made by the decoder rather than of the input's own samples
  // Asked beforehand: the input file's own loudness, as it is read, into `input_lufs`.
  bool measure_input = false;
  double input_lufs = NAN;

  SampleRange sound() const { return {leading_silence_bytes(type), sound_bytes}; }
  int64_t bytes() const { return padded_length(sound_bytes, type); }
};

int report_temporary_write_failure(RunVoice& voice) {
  const int error = errno;
  voice.say(RunText::aside, "Could not write a temporary file in %s: %s\n",
            temporary_folder().c_str(), std::strerror(error));
  return EXIT_WRITE_FAILED;
}

// Appends `bytes` zero bytes to `fd` (silence of either sample type). False on failure, errno
// telling why.
bool write_silence(int fd, int64_t bytes) {
  constexpr int64_t kPieceBytes = 1 << 16;
  static const std::vector<unsigned char> silence(kPieceBytes, 0);
  for (; bytes > 0; bytes -= kPieceBytes) {
    if (!write_fully(fd, silence.data(),
                     static_cast<size_t>(std::min<int64_t>(bytes, kPieceBytes)))) {
      return false;
    }
  }
  return true;
}

enum class CopyResult { copied, read_failed, write_failed };

// Appends the 16-bit samples of `bytes` bytes from byte `offset` of `source_fd` to `padded_fd`,
// as they are or as floats (s / 32768, exact) for a float run, measuring them on the way into
// `meter` when there is one. On failure errno tells why.
CopyResult copy_sound(int source_fd, int64_t offset, int64_t bytes, int padded_fd,
                      SampleType type, KWeightedMeter* meter) {
  constexpr size_t kCopyBytes = 1 << 20;
  std::vector<unsigned char> buffer(kCopyBytes, 0);
  std::vector<float> floats;
  for (int64_t done = 0; done < bytes;) {
    const auto piece = static_cast<size_t>(std::min<int64_t>(kCopyBytes, bytes - done));
    const ptrdiff_t got = read_fully_at(source_fd, buffer.data(), piece, offset + done);
    if (got != static_cast<ptrdiff_t>(piece)) {
      if (got >= 0) errno = EIO;  // the file got shorter
      return CopyResult::read_failed;
    }
    if (meter != nullptr) {
      std::vector<int16_t> frames(piece / sizeof(int16_t));
      std::memcpy(frames.data(), buffer.data(), piece);
      meter->add(frames.data(), frames.size() / 2);
    }
    bool written = false;
    if (type == SampleType::float32) {
      floats.resize(piece / sizeof(int16_t));
      for (size_t i = 0; i < floats.size(); ++i) {
        int16_t sample = 0;
        std::memcpy(&sample, buffer.data() + 2 * i, sizeof sample);
        floats[i] = sample16_to_float(sample);
      }
      written = write_fully(padded_fd, floats.data(), floats.size() * sizeof(float));
    } else {
      written = write_fully(padded_fd, buffer.data(), piece);
    }
    if (!written) return CopyResult::write_failed;
    done += static_cast<int64_t>(piece);
  }
  return CopyResult::copied;
}

// The input's own 16-bit samples after the leading silence, in the padded sound's type.
int copy_own_samples(const ConvertedRun& run, PaddedSound& padded) {
  const int64_t input_frames = run.plan.samples.bytes / 4;
  padded.shape.frames = input_frames;
  if (!write_silence(padded.file.fd(), leading_silence_bytes(padded.type))) {
    return report_temporary_write_failure(run.voice);
  }
  std::optional<KWeightedMeter> input_meter;
  if (padded.measure_input) input_meter.emplace(2, CANONICAL_RATE);
  const CopyResult copy = copy_sound(run.input_fd, run.plan.samples.offset, input_frames * 4,
                                     padded.file.fd(), padded.type,
                                     input_meter ? &*input_meter : nullptr);
  if (copy == CopyResult::read_failed) {
    report_read_error(run.voice);
    return EXIT_INPUT_FAILED;
  }
  if (copy == CopyResult::write_failed) return report_temporary_write_failure(run.voice);
  padded.sound_bytes = input_frames * 2 * sample_bytes(padded.type);
  if (input_meter) padded.input_lufs = input_meter->integrated_lufs();
  return EXIT_OK;
}

// ---- Decoding into the padded sound ------------------------------------------------------------

// The pipe from the processing to the encoder holds this much (the system may give less).
constexpr int kSoundPipeBytes = 1 << 20;

// A pipe between the program and the codec helper for the sound, with room for a few half blocks
// so that neither side waits on the other's every step. False after one line.
bool open_sound_pipe(RunVoice& voice, FileHandle& reading, FileHandle& writing) {
  int sound_pipe[2];
  if (pipe2(sound_pipe, O_CLOEXEC) != 0) {
    const int error = errno;
    voice.say(RunText::aside, "Could not make a pipe to %s: %s\n", CODEC_HELPER_NAME,
              std::strerror(error));
    return false;
  }
  reading = FileHandle(sound_pipe[0]);
  writing = FileHandle(sound_pipe[1]);
  fcntl(writing.fd(), F_SETPIPE_SZ, kSoundPipeBytes);  // best effort
  return true;
}

enum class MoveResult { moved, unsupported, failed };

// Moves what is left on the decoder's pipe to the end of `file_fd` with splice: the kernel hands
// the pages over instead of copying them through the program twice. `unsupported` when nothing
// was moved because the file system does not take them; `failed` (errno telling why) after a
// failed write.
MoveResult move_rest_of_pipe(int pipe_fd, int file_fd) {
  constexpr size_t kMoveBytes = 1 << 20;
  for (bool first = true;; first = false) {
    const ssize_t moved = splice(pipe_fd, nullptr, file_fd, nullptr, kMoveBytes, SPLICE_F_MOVE);
    if (moved > 0) continue;
    if (moved == 0) return MoveResult::moved;
    if (errno == EINTR) continue;
    return first && errno == EINVAL ? MoveResult::unsupported : MoveResult::failed;
  }
}

// A failed read of the decoder's pipe, or of the copy of it: one line, and the exit code.
int report_failed_pipe_read(RunVoice& voice, const SampleSource& pipe) {
  if (pipe.copy_failed) return report_temporary_write_failure(voice);
  report_read_error(voice);
  return EXIT_INPUT_FAILED;
}

// The survey of the decoder's pipe (with the equalizer on) and reads of the rest, in the sound's
// own sample type; `announced_bytes` is the sound's length as the decoder announces it. Returns
// EXIT_OK or the exit code after the failure's line.
template <class Sample>
int survey_and_copy(const ConvertedRun& run, SampleSource& pipe, int64_t announced_bytes,
                    PaddedSound& padded) {
  constexpr SampleType kType = sample_type_of<Sample>();
  const BlockSettings& settings = run.settings;
  if (settings.auto_eq > 0) {
    ProcessorState state;
    try {
      init_processor_state(state, kType);
    } catch (const std::bad_alloc&) {
      report_no_memory(run.voice);
      return EXIT_OUT_OF_MEMORY;
    }
    // The countdown of the progress line goes by the length the decoder announces.
    const int64_t half_block_count =
        padded_length(announced_bytes, kType) / half_block_bytes(kType);
    const int measured = measure_eq_curve(pipe, state, half_block_count, settings.auto_eq - 1, {},
                                          run.plan.request.threads, &run.voice);
    if (measured == SURVEY_READ_ERROR) return report_failed_pipe_read(run.voice, pipe);
    if (measured == SURVEY_OUT_OF_MEMORY) {
      run.voice.say(RunText::account, "Not enough memory for the equalizer curve\n");
      return EXIT_OUT_OF_MEMORY;
    }
    padded.curve.assign(state.eq_curve.begin(), state.eq_curve.end());
  }
  // The rest of the sound (all of it with the equalizer off).
  const MoveResult moved = move_rest_of_pipe(pipe.fd, pipe.copy_fd);
  if (moved == MoveResult::moved) return EXIT_OK;
  if (moved == MoveResult::failed) return report_temporary_write_failure(run.voice);
  std::vector<Sample> window(2 * BLOCK_FRAMES);
  HalfBlockRead read = HalfBlockRead::full;
  while (read == HalfBlockRead::full) read = read_next_half_block(pipe, window.data());
  return read == HalfBlockRead::failed ? report_failed_pipe_read(run.voice, pipe) : EXIT_OK;
}

// Reads the canonical WAV on the decoder's pipe, appending its samples to the padded sound after
// the leading silence, and with the equalizer on surveys them on the way: the decoder (a process
// of its own) and the survey work at once. Returns EXIT_OK (also when the pipe ended early, with
// `whole_header` false if it ended before the header: the decoder's exit tells why) or the exit
// code after the failure's line.
int read_decoded_sound(const ConvertedRun& run, int pipe_fd, PaddedSound& padded,
                       bool& whole_header) {
  unsigned char header[CANONICAL_HEADER_BYTES];
  const ptrdiff_t got = read_fully(pipe_fd, header, sizeof header);
  if (got < 0) {
    report_read_error(run.voice);
    return EXIT_INPUT_FAILED;
  }
  if (got < CANONICAL_HEADER_BYTES) return EXIT_OK;
  whole_header = true;
  if (!canonical_sample_type(header, padded.type)) {
    run.voice.say(RunText::aside, "%s gave sound of an unknown kind\n", CODEC_HELPER_NAME);
    return EXIT_INPUT_FAILED;
  }
  const int padded_fd = padded.file.fd();
  if (!write_silence(padded_fd, leading_silence_bytes(padded.type))) {
    return report_temporary_write_failure(run.voice);
  }
  SampleSource pipe = file_source(pipe_fd);
  pipe.copy_fd = padded_fd;
  const int64_t announced = header[40] | header[41] << 8 | header[42] << 16 |
                            static_cast<int64_t>(header[43]) << 24;
  const int read = padded.type == SampleType::float32
                       ? survey_and_copy<float>(run, pipe, announced, padded)
                       : survey_and_copy<int16_t>(run, pipe, announced, padded);
  if (read != EXIT_OK) return read;
  padded.sound_bytes = seek_file(padded_fd, 0, SEEK_CUR) - leading_silence_bytes(padded.type);
  if (padded.sound_bytes < 0) return report_temporary_write_failure(run.voice);
  return EXIT_OK;
}

// Decodes the input through a pipe into the padded sound (read_decoded_sound) and takes the
// decoder's description of the input into its shape. With `floats_only` every input is decoded to
// floats, else a 16-bit stereo 44,100 Hz PCM input keeps its 16-bit samples. Returns EXIT_OK or
// the exit code after the failure's line.
int decode_into_padded(ConvertedRun& run, bool floats_only, PaddedSound& padded) {
  FileHandle reading;
  FileHandle writing;
  if (!open_sound_pipe(run.voice, reading, writing)) return EXIT_WRITE_FAILED;
  RunningHelper decoder;
  CodecRequest request;
  request.order = CodecOrder::decode;
  request.name = run.plan.input_path;
  request.samples = floats_only ? CanonicalSamples::floats : CanonicalSamples::automatic;
  request.measure_loudness = padded.measure_input;
  if (!start_helper(run, run.decoder, request, {run.input_fd, writing.fd()}, EXIT_INPUT_FAILED,
                    decoder)) {
    return EXIT_INPUT_FAILED;
  }
  writing = FileHandle();  // the decoder's copy is the only writer: its end is the sound's
  bool whole_header = false;
  const int read = read_decoded_sound(run, reading.fd(), padded, whole_header);
  if (read != EXIT_OK) {
    stop_helper(run, decoder);
    return read;
  }
  reading = FileHandle();
  const HelperResult result = finish_helper(run, decoder);
  if (result.exit_code != EXIT_OK) return result.exit_code;
  if (!whole_header) {
    run.voice.pass(RunText::aside, missing_answer_line(CODEC_HELPER_NAME, run.plan.input_path));
    return EXIT_INPUT_FAILED;
  }
  CodecAnswer answer;
  std::string problem;
  if (!read_helper_answer(result, {CodecOrder::decode, CODEC_HELPER_NAME, run.plan.input_path},
                          answer, problem)) {
    run.voice.pass(RunText::aside, problem);
    return EXIT_INPUT_FAILED;
  }
  padded.shape = answer.shape;
  if (padded.measure_input) padded.input_lufs = answer.shape.lufs;
  padded.decoded = true;
  return EXIT_OK;
}

// The padded sound whole: the input decoded, or its own samples, then the silence after it;
// rewound for the processing. It stays 16-bit for a 16-bit stereo 44,100 Hz input without a
// loudness stage that changes the level, and is float otherwise: with such a stage the sound is
// quantised once, at the stage's end, whatever the input (and an album's first look measures it as
// the stage will see it).
int make_padded_sound(ConvertedRun& run, PaddedSound& padded) {
  padded.file = open_unlinked_temporary();
  if (!padded.file.is_open()) {
    report_temporary_failure(run.voice);
    return EXIT_WRITE_FAILED;
  }
  const bool floats_only = run.plan.request.loudness.keeps_float();
  int made = EXIT_OK;
  if (run.plan.input.kind == ContainerKind::decodable) {
    made = decode_into_padded(run, floats_only, padded);
  } else {
    padded.type = floats_only ? SampleType::float32 : SampleType::int16;
    made = copy_own_samples(run, padded);
  }
  if (made != EXIT_OK) return made;
  // Whole frames only.
  const int64_t frame_bytes = 2 * sample_bytes(padded.type);
  padded.sound_bytes -= padded.sound_bytes % frame_bytes;
  const SampleRange sound = padded.sound();
  if (run.record != nullptr) run.record->frames = sound.bytes / frame_bytes;
  if (!write_silence(padded.file.fd(), padded.bytes() - sound.offset - sound.bytes) ||
      seek_file(padded.file.fd(), 0, SEEK_SET) != 0) {
    return report_temporary_write_failure(run.voice);
  }
  return EXIT_OK;
}

// ---- Processing and encoding -------------------------------------------------------------------

// What the encoding takes: the helper's order, where it writes, and, for a report of a run whose
// loudness stage changes the level, the file that receives the sound as the stage wrote it.
struct EncodeJob {
  CodecRequest order;
  int output_fd = -1;
  int tags_fd = -1;
  FileHandle written;
  // Unless a report reads the processed sound again, it goes to the encoder as it is made, on a
  // pipe that carries the sound alone (a loudness stage reads it once, into memory).
  bool streamed = true;
};

// The encoder's order for the padded sound. Returns EXIT_OK or the exit code after the failure's
// line.
int prepare_encoding(const ConvertedRun& run, const PaddedSound& padded, const RunOutput& output,
                     EncodeJob& job) {
  const FormatPlan& plan = run.plan;
  const LoudnessTarget& loudness = plan.request.loudness;
  const bool keeps_sound = run.record != nullptr && run.record->keep_sound;
  job.streamed = !keeps_sound;
  job.output_fd = output.fd();
  const SampleRange sound = padded.sound();
  CodecRequest& order = job.order;
  order.order = CodecOrder::encode;
  order.name = plan.output_path;
  order.format = written_format(plan.output.format, padded.shape);
  order.target = padded.shape;
  order.source_offset = job.streamed ? 0 : sound.offset;
  order.source_frames = sound.bytes / (2 * sample_bytes(padded.type));
  order.source_type = padded.type;
  order.loudness = loudness;
  // A report of a run whose loudness stage changes the level measures the sound as the stage
  // wrote it.
  if (keeps_sound && loudness.changes_level() && output.writes) {
    job.written = open_unlinked_temporary();
    if (!job.written.is_open()) {
      report_temporary_failure(run.voice);
      return EXIT_WRITE_FAILED;
    }
    order.keep_written = true;
  }
  // The output carries the input's tags (the codec helper reads them from the input file).
  if (output.writes) {
    order.carry_tags = true;
    order.tags_name = plan.input_path;
    order.name_dropped_tags = plan.request.name_dropped_tags;
    order.replaygain = plan.request.replaygain;
    job.tags_fd = run.input_fd;
  }
  return EXIT_OK;
}

// How the block loop runs on the padded sound.
RunOptions processing_options(const ConvertedRun& run, const PaddedSound& padded,
                              const SurveyRange& survey) {
  RunOptions options;
  // What a report reads again; a batch's summary wants only the figures.
  if (run.record != nullptr && run.record->keep_sound) options.record = run.record;
  // The equalizer's curve: surveyed while decoding, or else over the sound alone.
  if (padded.curve.empty()) {
    options.survey_range = &survey;
  } else {
    options.eq_curve = padded.curve.data();
  }
  options.threads = run.plan.request.threads;
  options.lower_priority = run.plan.request.lower_priority;
  return options;
}

// What the record keeps of a processing into a file: the sound read and written, and the deepest
// gains of the sound's own half blocks (the first window renders only the leading silence, and the
// last ones the silence after the sound).
void record_processed_sound(RunRecord& record, const PaddedSound& padded,
                            const FileHandle& processed) {
  const SampleRange sound = padded.sound();
  record.converted = true;
  record.decoded = padded.decoded;
  record.samples = sound;
  record.sample_type = padded.type;
  record.processed_input = duplicate_handle(padded.file.fd());
  record.processed_output = duplicate_handle(processed.fd());
  std::vector<WindowDeepestGains>& gains = record.deepest_gains;
  if (!gains.empty()) gains.erase(gains.begin());
  const int64_t half_block = half_block_bytes(padded.type);
  const auto sound_half_blocks = static_cast<size_t>((sound.bytes + half_block - 1) / half_block);
  if (gains.size() > sound_half_blocks) gains.resize(sound_half_blocks);
}

// The processing into a temporary file, then the encoding from it: for the loudness stage, which
// reads the processed sound more than once, and for a report, which reads it afterwards.
// Returns the processing's exit code; `encoded` receives the helper's answer.
int process_then_encode(ConvertedRun& run, const PaddedSound& padded, const RunOptions& options,
                        const EncodeJob& job, HelperResult& encoded) {
  FileHandle processed = open_unlinked_temporary();
  if (!processed.is_open()) {
    report_temporary_failure(run.voice);
    return EXIT_WRITE_FAILED;
  }
  RunEnds ends = file_ends(padded.file.fd(), padded.bytes(), processed.fd(), &run.voice,
                           padded.type);
  const int processing = run_blocks(ends, run.settings, options);
  if (processing != EXIT_OK) return processing;
  if (options.record != nullptr) record_processed_sound(*options.record, padded, processed);
  RunningHelper encoder;
  const HelperFiles files{processed.fd(), job.output_fd, job.written.fd(), job.tags_fd};
  if (!start_helper(run, run.encoder, job.order, files, EXIT_WRITE_FAILED, encoder)) {
    encoded.exit_code = EXIT_WRITE_FAILED;
    return EXIT_OK;
  }
  encoded = finish_helper(run, encoder);
  return EXIT_OK;
}

// The processing and the encoding at once: the block loop writes the sound (and nothing of the
// silence around it) into a pipe that the codec helper encodes from as it comes, so that the
// encoding runs beside the processing. Returns the processing's exit code, or the helper's when
// the helper went away first; `encoded` receives the helper's answer.
int process_into_encoder(ConvertedRun& run, const PaddedSound& padded, const RunOptions& options,
                         const EncodeJob& job, HelperResult& encoded) {
  FileHandle reading;
  FileHandle writing;
  if (!open_sound_pipe(run.voice, reading, writing)) return EXIT_WRITE_FAILED;
  RunningHelper encoder;
  const HelperFiles files{reading.fd(), job.output_fd, -1, job.tags_fd};
  if (!start_helper(run, run.encoder, job.order, files, EXIT_WRITE_FAILED, encoder)) {
    return EXIT_WRITE_FAILED;
  }
  reading = FileHandle();  // the helper's copy is the only reader: its end shows as EPIPE
  int processing = EXIT_OK;
  {
    const PipeSignalIgnored pipe_signal;
    const SampleRange sound = padded.sound();
    RunEnds ends = file_ends(padded.file.fd(), padded.bytes(), writing.fd(), &run.voice,
                             padded.type);
    ends.output.keep_from = sound.offset;
    ends.output.keep_to = sound.offset + sound.bytes;
    ends.carry_file_ends = false;
    processing = run_blocks(ends, run.settings, options);
  }
  if (processing != EXIT_OK && processing != EXIT_WRITE_FAILED) {
    // Our side failed and said why; the helper's complaint about a short sound would only confuse.
    stop_helper(run, encoder);
    return processing;
  }
  writing = FileHandle();  // the end of the sound
  encoded = finish_helper(run, encoder);
  // A write refused by the pipe means the helper ended early, and its own line tells why.
  if (processing == EXIT_WRITE_FAILED && encoded.exit_code != EXIT_OK) return encoded.exit_code;
  return processing;
}

// A helper that ends well without a word on what it wrote (a broken install) wrote nothing the
// run can vouch for, and said nothing of why it stopped reading: its file is not put in place.
bool ended_without_a_word(const ConvertedRun& run, const RunOutput& output,
                          const HelperResult& encoded) {
  if (!output.writes || encoded.exit_code != EXIT_OK || !encoded.report.empty()) return false;
  run.voice.say(RunText::aside, "%s gave no description of '%s'\n", run.encoder.name,
                run.plan.output_path);
  return true;
}

// ---- The end: the output in place, the helper's answer read ------------------------------------

// What the record keeps of the helper's answer: the loudness stage's figures, the input file's
// loudness, and the copy of the sound as the stage wrote it.
void record_answer(const ConvertedRun& run, const PaddedSound& padded, const EncodeResult& result,
                   EncodeJob& job) {
  RunRecord* record = run.record;
  if (record == nullptr || !result.stage_ran) return;
  record->loudness_applied = true;
  record->loudness = result.outcome;
  record->loudness_target = run.plan.request.loudness;
  record->input_file_lufs = padded.input_lufs;
  record->loudness_blocks = result.blocks;
  if (job.written.is_open() && result.written_rate > 0) {
    record->written_rate = result.written_rate;
    record->written_channels = result.written_channels;
    record->written_output = std::move(job.written);
  }
}

// Puts the output in place and tells what was written.
int put_in_place(const ConvertedRun& run, const PaddedSound& padded, RunOutput& output,
                 const EncodeResult& encoded, EncodeJob& job) {
  const FormatPlan& plan = run.plan;
  if (output.writes && !output.staged.commit()) {
    if (errno == EPIPE) return EXIT_WRITE_FAILED;  // the reader went away: nothing to tell
    const int error = errno;
    run.voice.say(RunText::aside, "Output file '%s' could not be put in place: %s\n",
                  plan.output_path, std::strerror(error));
    return EXIT_WRITE_FAILED;
  }
  record_answer(run, padded, encoded, job);
  if (output.writes) {
    run.voice.say(RunText::aside, "wrote %s (%s)\n", plan.output_path,
                  encoded.description.c_str());
  } else {
    run.voice.say(RunText::aside, "measured %s\n", plan.input_path);
  }
  return EXIT_OK;
}

int complete_output(const ConvertedRun& run, const PaddedSound& padded, RunOutput& output,
                    const HelperResult& encoded, EncodeJob& job) {
  CodecAnswer answer;
  std::string problem;
  const AnswerSource source{CodecOrder::encode, run.encoder.name,
                            output.writes ? run.plan.output_path : run.plan.input_path};
  if (!read_helper_answer(encoded, source, answer, problem)) {
    run.voice.pass(RunText::aside, problem);
    return EXIT_WRITE_FAILED;
  }
  return put_in_place(run, padded, output, answer.encoded, job);
}

// True when the program writes the output through the loudness stage itself
// (own_loudness_stage.h): a level-changing stage that writes a 16-bit stereo 44,100 Hz WAV of an
// input's own samples, with no tags to carry or write and no copy of the processed or written
// sound to keep.
bool stage_runs_here(const ConvertedRun& run, const RunOutput& output) {
  const FormatPlan& plan = run.plan;
  const LoudnessMeasure measure = plan.request.loudness.measure;
  return plan.request.loudness.changes_level() &&
         (measure == LoudnessMeasure::target || measure == LoudnessMeasure::figures) &&
         output.writes && plan.input.kind != ContainerKind::decodable && plan.bare_samples &&
         plan.output.format == OutputFormat::wav && !plan.request.replaygain &&
         (run.record == nullptr || !run.record->keep_sound) &&
         plan.samples.bytes <= kLargestWavSoundBytes;
}

// The run when the stage runs here: the input read into memory and padded there (as
// make_padded_sound pads it into a file), processed, brought to the target and written.
int run_stage_here(ConvertedRun& run, RunOutput& output) {
  PaddedSound padded;  // the layout only: the sound itself is in memory
  padded.type = SampleType::float32;
  const int64_t frames = run.plan.samples.bytes / 4;
  padded.sound_bytes = frames * 2 * sample_bytes(padded.type);
  padded.shape.frames = frames;
  if (run.record != nullptr) run.record->frames = frames;
  const SampleRange sound = padded.sound();
  const SurveyRange survey{sound.offset, sound.bytes};
  OwnStageRun own;
  own.input_fd = run.input_fd;
  own.input_samples = {run.plan.samples.offset, frames * 4};
  own.padded_bytes = padded.bytes();
  own.sound = sound;
  own.measure_input = run.record != nullptr && run.record->measure_input;
  own.settings = &run.settings;
  own.options = processing_options(run, padded, survey);
  own.loudness = run.plan.request.loudness;
  own.output_name = run.plan.output_path;
  own.output_fd = output.fd();
  EncodeResult encoded;
  const int processed = process_with_own_stage(own, run.voice, encoded, padded.input_lufs);
  if (processed != EXIT_OK) return processed;
  EncodeJob job;
  return put_in_place(run, padded, output, encoded, job);
}

// Processes the padded sound and encodes it. Returns the exit code.
int process_and_encode(ConvertedRun& run, const PaddedSound& padded, RunOutput& output) {
  EncodeJob job;
  const int prepared = prepare_encoding(run, padded, output, job);
  if (prepared != EXIT_OK) return prepared;
  const SampleRange sound = padded.sound();
  const SurveyRange survey{sound.offset, sound.bytes};
  const RunOptions options = processing_options(run, padded, survey);
  HelperResult encoded;
  if (job.streamed) {
    const int processed = process_into_encoder(run, padded, options, job, encoded);
    if (processed == EXIT_WRITE_FAILED && ended_without_a_word(run, output, encoded)) {
      return EXIT_WRITE_FAILED;
    }
    if (processed != EXIT_OK) return processed;
  } else {
    const int processed = process_then_encode(run, padded, options, job, encoded);
    if (processed != EXIT_OK) return processed;
  }
  if (encoded.exit_code != EXIT_OK) return encoded.exit_code;
  if (ended_without_a_word(run, output, encoded)) return EXIT_WRITE_FAILED;
  return complete_output(run, padded, output, encoded, job);
}

}  // namespace

FormatPlan plan_formats(const PlannedInput& input, const char* output_path, OutputChoice output,
                        const OutputRequest& request) {
  FormatPlan plan;
  plan.request = request;
  plan.input_path = input.path;
  plan.output_path = output_path;
  plan.output = output;
  if (!is_headerless_name(input.path)) {
    unsigned char head[CONTAINER_PROBE_BYTES];
    const ptrdiff_t got = read_fully_at(input.fd, head, sizeof head, 0);
    if (got > 0) plan.input = sniff_container(head, static_cast<size_t>(got));
    plan.promised_format = format_named_by(input.path);
    if (plan.promised_format != nullptr && plan.input.kind == ContainerKind::unrecognised) {
      plan.actual_content = unrecognised_content(head, got > 0 ? static_cast<size_t>(got) : 0);
    } else {
      plan.promised_format = nullptr;
    }
  }
  const bool exact_input = plan.input.kind == ContainerKind::unrecognised ||
                           plan.input.kind == ContainerKind::exact_wav;
  const bool plain_output =
      plan.output.kind == OutputKind::unknown ||
      (plan.output.kind == OutputKind::writable &&
       (plan.output.format == OutputFormat::wav || plan.output.format == OutputFormat::raw));
  const bool whole = request.loudness.active() || request.every_frame;
  plan.exact_only = exact_input && plain_output && !whole;
  if (whole && exact_input && plan.output.kind == OutputKind::unknown) {
    plan.output = {OutputKind::writable, OutputFormat::wav};
  }
  if (exact_input) {
    plan.samples = plan.input.kind == ContainerKind::exact_wav
                       ? find_wav_samples(input.fd, input.length)
                       : SampleRange{0, input.length - input.length % 4};
    constexpr int64_t kPlainHeaderBytes = 44;
    plan.bare_samples = plan.input.kind == ContainerKind::unrecognised ||
                        (plan.samples.offset == kPlainHeaderBytes &&
                         plan.samples.offset + plan.samples.bytes >= input.length - 1);
  }
  return plan;
}

int run_with_formats(const FormatPlan& plan, int input_fd, const BlockSettings& settings,
                     RunRecord* record, RunVoice& voice) {
  ConvertedRun run{plan, input_fd, settings, record, voice, {}, {}, {}, -1, 0};
  const int refused = refuse_or_find_helpers(run);
  if (refused != EXIT_OK) return refused;
  RunOutput output;
  const int opened = open_output(run, output);
  if (opened != EXIT_OK) return opened;
  if (stage_runs_here(run, output)) return run_stage_here(run, output);
  direct_helper_lines(run);
  // Every frame of the sound gets processed: the processing runs on it padded with silence.
  PaddedSound padded;
  padded.measure_input = record != nullptr && record->measure_input;
  const int made = make_padded_sound(run, padded);
  if (made != EXIT_OK) return made;
  return process_and_encode(run, padded, output);
}

}  // namespace zelmar
