#include "engine/format_run.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "engine/messages.h"
#include "engine/run_blocks.h"
#include "engine/run_stream.h"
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

int refuse_output_format(const FormatPlan& plan) {
  if (plan.output.kind == OutputKind::unwritable) {
    std::fprintf(stderr, "Output file '%s' is in a format that cannot be written; supported: %s\n",
                 plan.output_path, writable_extensions());
  } else {
    std::fprintf(stderr,
                 "Output file '%s' names no audio format to write the converted sound in; end it "
                 "in one of: %s\n",
                 plan.output_path, writable_extensions());
  }
  return EXIT_OUTPUT_FAILED;
}

int report_temporary_failure() {
  std::fprintf(stderr, "Could not create a temporary file in %s: %s\n",
               temporary_folder().c_str(), std::strerror(errno));
  return EXIT_WRITE_FAILED;
}

// The processed intermediate: a half block of silence, the sound, then silence to the end of the
// half block after the one where the sound ends. The block loop then renders every frame of the
// sound twice and cross-fades the two (the first and last half blocks of a file get one
// rendering), and the copies of the first and last 512 bytes carry only silence.
int64_t half_block_bytes(SampleType type) { return int64_t{BLOCK_FRAMES} * sample_bytes(type); }
int64_t leading_silence_bytes(SampleType type) { return half_block_bytes(type); }

// The pipe from the processing to the encoder holds this much (the system may give less).
constexpr int kSoundPipeBytes = 1 << 20;

int64_t padded_length(int64_t sound_bytes, SampleType type) {
  const int64_t half_block = half_block_bytes(type);
  const int64_t end = leading_silence_bytes(type) + sound_bytes;
  const int64_t half_blocks = (end + half_block - 1) / half_block;
  return (half_blocks + 1) * half_block;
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

int report_temporary_write_failure() {
  std::fprintf(stderr, "Could not write a temporary file in %s: %s\n",
               temporary_folder().c_str(), std::strerror(errno));
  return EXIT_WRITE_FAILED;
}

// A pipe between the program and the codec helper for the sound, with room for a few half blocks
// so that neither side waits on the other's every step. False after one line on standard error.
bool open_sound_pipe(FileHandle& reading, FileHandle& writing) {
  int sound_pipe[2];
  if (pipe2(sound_pipe, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "Could not make a pipe to %s: %s\n", CODEC_HELPER_NAME,
                 std::strerror(errno));
    return false;
  }
  reading = FileHandle(sound_pipe[0]);
  writing = FileHandle(sound_pipe[1]);
  fcntl(writing.fd(), F_SETPIPE_SZ, kSoundPipeBytes);  // best effort
  return true;
}

// What the decoder's pipe gave: the sound's sample type and length and, with the equalizer on,
// its curve.
struct DecodedSound {
  bool whole_header = false;  // the canonical header came; without it the decoder failed early
  SampleType sample_type = SampleType::int16;
  int64_t sound_bytes = 0;
  std::vector<float> curve;
  // Asked beforehand: the input file's own loudness, as it is read, into `input_lufs`.
  bool measure_input = false;
  double input_lufs = NAN;
};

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
int report_failed_pipe_read(const SampleSource& pipe) {
  if (pipe.copy_failed) return report_temporary_write_failure();
  report_read_error();
  return EXIT_INPUT_FAILED;
}

// read_decoded_sound's survey (with the equalizer on) and reads of the rest, in the sound's own
// sample type. Returns EXIT_OK or the exit code after the failure's line.
template <class Sample>
int survey_and_copy(SampleSource& pipe, const BlockSettings& settings, int threads,
                    int64_t announced_bytes, DecodedSound& decoded) {
  constexpr SampleType kType = sample_type_of<Sample>();
  if (settings.auto_eq > 0) {
    ProcessorState state;
    try {
      init_processor_state(state, kType);
    } catch (const std::bad_alloc&) {
      report_no_memory();
      return EXIT_OUT_OF_MEMORY;
    }
    // The countdown of the progress line goes by the length the decoder announces.
    const int64_t half_block_count =
        padded_length(announced_bytes, kType) / half_block_bytes(kType);
    const int measured = measure_eq_curve(pipe, state, half_block_count, settings.auto_eq - 1, {},
                                          threads);
    if (measured == SURVEY_READ_ERROR) return report_failed_pipe_read(pipe);
    if (measured == SURVEY_OUT_OF_MEMORY) {
      std::printf("Not enough memory for the equalizer curve\n");
      return EXIT_OUT_OF_MEMORY;
    }
    decoded.curve.assign(state.eq_curve.begin(), state.eq_curve.end());
  }
  // The rest of the sound (all of it with the equalizer off).
  const MoveResult moved = move_rest_of_pipe(pipe.fd, pipe.copy_fd);
  if (moved == MoveResult::moved) return EXIT_OK;
  if (moved == MoveResult::failed) return report_temporary_write_failure();
  std::vector<Sample> window(2 * BLOCK_FRAMES);
  HalfBlockRead read = HalfBlockRead::full;
  while (read == HalfBlockRead::full) read = read_next_half_block(pipe, window.data());
  return read == HalfBlockRead::failed ? report_failed_pipe_read(pipe) : EXIT_OK;
}

// Reads the canonical WAV on the decoder's pipe, appending its samples to `padded_fd` after the
// leading silence, and with the equalizer on surveys them on the way: the decoder (a process of
// its own) and the survey work at once. Returns EXIT_OK (also when the pipe ended early: the
// decoder's exit tells why) or the exit code after the failure's line.
int read_decoded_sound(int pipe_fd, const BlockSettings& settings, int threads, int padded_fd,
                       DecodedSound& decoded) {
  unsigned char header[CANONICAL_HEADER_BYTES];
  const ptrdiff_t got = read_fully(pipe_fd, header, sizeof header);
  if (got < 0) {
    report_read_error();
    return EXIT_INPUT_FAILED;
  }
  if (got < CANONICAL_HEADER_BYTES) return EXIT_OK;
  decoded.whole_header = true;
  if (!canonical_sample_type(header, decoded.sample_type)) {
    std::fprintf(stderr, "%s gave sound of an unknown kind\n", CODEC_HELPER_NAME);
    return EXIT_INPUT_FAILED;
  }
  const SampleType type = decoded.sample_type;
  if (!write_silence(padded_fd, leading_silence_bytes(type))) {
    return report_temporary_write_failure();
  }
  SampleSource pipe = file_source(pipe_fd);
  pipe.copy_fd = padded_fd;
  const int64_t announced = header[40] | header[41] << 8 | header[42] << 16 |
                            static_cast<int64_t>(header[43]) << 24;
  const int read = type == SampleType::float32
                       ? survey_and_copy<float>(pipe, settings, threads, announced, decoded)
                       : survey_and_copy<int16_t>(pipe, settings, threads, announced, decoded);
  if (read != EXIT_OK) return read;
  decoded.sound_bytes = seek_file(padded_fd, 0, SEEK_CUR) - leading_silence_bytes(type);
  if (decoded.sound_bytes < 0) return report_temporary_write_failure();
  return EXIT_OK;
}

// Decodes the plan's input (open on `input_fd`) through a pipe into `padded_fd`
// (read_decoded_sound, with the plan's threads) and takes the decoder's description of the input
// into `shape`. Returns EXIT_OK or the exit code after the failure's line. With `floats_only`
// every input is decoded to floats, else a 16-bit stereo 44,100 Hz PCM input keeps its 16-bit
// samples.
int decode_into_padded(const std::string& helper, const FormatPlan& plan, int input_fd,
                       bool floats_only, const BlockSettings& settings, int padded_fd,
                       SoundShape& shape, DecodedSound& decoded) {
  const char* const input_path = plan.input_path;
  FileHandle reading;
  FileHandle writing;
  if (!open_sound_pipe(reading, writing)) return EXIT_WRITE_FAILED;
  CodecRequest request;
  request.order = CodecOrder::decode;
  request.name = input_path;
  request.samples = floats_only ? CanonicalSamples::floats : CanonicalSamples::automatic;
  RunningHelper decoder;
  request.measure_loudness = decoded.measure_input;
  if (!start_codec_helper(helper, request, input_fd, writing.fd(), EXIT_INPUT_FAILED, decoder)) {
    return EXIT_INPUT_FAILED;
  }
  writing = FileHandle();  // the decoder's copy is the only writer: its end is the sound's
  const int read = read_decoded_sound(reading.fd(), settings, plan.threads, padded_fd, decoded);
  if (read != EXIT_OK) {
    stop_codec_helper(decoder);
    return read;
  }
  reading = FileHandle();
  const HelperResult result = finish_codec_helper(decoder);
  if (result.exit_code != EXIT_OK) return result.exit_code;
  if (!decoded.whole_header) {
    report_missing_answer(CODEC_HELPER_NAME, input_path);
    return EXIT_INPUT_FAILED;
  }
  CodecAnswer answer;
  if (!read_helper_answer(result, CodecOrder::decode, CODEC_HELPER_NAME, input_path, answer)) {
    return EXIT_INPUT_FAILED;
  }
  shape = answer.shape;
  if (decoded.measure_input) decoded.input_lufs = answer.shape.lufs;
  return EXIT_OK;
}

// The processing into a temporary file, then the encoding from it: for the loudness stage, which
// reads the processed sound more than once, and for a report, which reads it afterwards.
// Returns the processing's exit code; `encoded` receives the helper's answer.
int process_then_encode(const std::string& helper, const CodecRequest& order,
                        const FileHandle& padded, int64_t padded_bytes, SampleType type,
                        const SampleRange& sound, const RunOptions& options,
                        const BlockSettings& settings, int output_fd, int written_fd,
                        int tags_fd, RunRecord* record, HelperResult& encoded) {
  FileHandle processed = open_unlinked_temporary();
  if (!processed.is_open()) return report_temporary_failure();
  RunEnds ends = file_ends(padded.fd(), padded_bytes, processed.fd(), type);
  const int processing = run_blocks(ends, settings, options);
  if (processing != EXIT_OK) return processing;
  if (record != nullptr) {
    record->converted = true;
    record->samples = sound;
    record->sample_type = type;
    record->processed_input = duplicate_handle(padded.fd());
    record->processed_output = duplicate_handle(processed.fd());
    // The first window renders only the leading silence, and the last ones the silence after the
    // sound: the gains of the sound's own half blocks lie between.
    std::vector<WindowDeepestGains>& gains = record->deepest_gains;
    if (!gains.empty()) gains.erase(gains.begin());
    const int64_t half_block = half_block_bytes(type);
    const auto sound_half_blocks = static_cast<size_t>((sound.bytes + half_block - 1) / half_block);
    if (gains.size() > sound_half_blocks) gains.resize(sound_half_blocks);
  }
  encoded = run_codec_helper(helper, order, processed.fd(), output_fd, EXIT_WRITE_FAILED,
                             written_fd, tags_fd);
  return EXIT_OK;
}

// The processing and the encoding at once: the block loop writes the sound (and nothing of the
// silence around it) into a pipe that the codec helper encodes from as it comes, so that the
// encoding runs beside the processing. Returns the processing's exit code, or the helper's when
// the helper went away first; `encoded` receives the helper's answer.
int process_into_encoder(const std::string& helper, const CodecRequest& order,
                         int padded_fd, int64_t padded_bytes, SampleType type,
                         const SampleRange& sound, const RunOptions& options,
                         const BlockSettings& settings, int output_fd, int tags_fd,
                         HelperResult& encoded) {
  FileHandle reading;
  FileHandle writing;
  if (!open_sound_pipe(reading, writing)) return EXIT_WRITE_FAILED;
  RunningHelper encoder;
  if (!start_codec_helper(helper, order, reading.fd(), output_fd, EXIT_WRITE_FAILED, encoder,
                          -1, tags_fd)) {
    return EXIT_WRITE_FAILED;
  }
  reading = FileHandle();  // the helper's copy is the only reader: its end shows as EPIPE
  int processing = EXIT_OK;
  {
    const PipeSignalIgnored pipe_signal;
    RunEnds ends = file_ends(padded_fd, padded_bytes, writing.fd(), type);
    ends.output.keep_from = sound.offset;
    ends.output.keep_to = sound.offset + sound.bytes;
    ends.carry_file_ends = false;
    processing = run_blocks(ends, settings, options);
  }
  if (processing != EXIT_OK && processing != EXIT_WRITE_FAILED) {
    // Our side failed and said why; the helper's complaint about a short sound would only confuse.
    stop_codec_helper(encoder);
    return processing;
  }
  writing = FileHandle();  // the end of the sound
  encoded = finish_codec_helper(encoder);
  // A write refused by the pipe means the helper ended early, and its own line tells why.
  if (processing == EXIT_WRITE_FAILED && encoded.exit_code != EXIT_OK) return encoded.exit_code;
  return processing;
}

}  // namespace

FormatPlan plan_formats(int input_fd, const char* input_path, int64_t input_length,
                        const char* output_path, OutputChoice output,
                        const LoudnessTarget& loudness, bool every_frame) {
  FormatPlan plan;
  plan.loudness = loudness;
  plan.input_path = input_path;
  plan.output_path = output_path;
  plan.output = output;
  if (!is_headerless_name(input_path)) {
    unsigned char head[CONTAINER_PROBE_BYTES];
    const ptrdiff_t got = read_fully_at(input_fd, head, sizeof head, 0);
    if (got > 0) plan.input = sniff_container(head, static_cast<size_t>(got));
    plan.promised_format = format_named_by(input_path);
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
  const bool whole = loudness.active() || every_frame;
  plan.exact_only = exact_input && plain_output && !whole;
  if (whole && exact_input && plan.output.kind == OutputKind::unknown) {
    plan.output = {OutputKind::writable, OutputFormat::wav};
  }
  if (exact_input) {
    plan.samples = plan.input.kind == ContainerKind::exact_wav
                       ? find_wav_samples(input_fd, input_length)
                       : SampleRange{0, input_length - input_length % 4};
  }
  return plan;
}

int run_with_formats(const FormatPlan& plan, int input_fd, const BlockSettings& settings,
                     RunRecord* record) {
  if (plan.input.kind == ContainerKind::unreadable) {
    std::fprintf(stderr,
                 "Input file '%s' is %s, which cannot be read; convert it first, e.g. ffmpeg -i "
                 "'%s' in.flac\n",
                 plan.input_path, plan.input.name, plan.input_path);
    return EXIT_INPUT_FAILED;
  }
  const bool decode = plan.input.kind == ContainerKind::decodable;
  if (plan.output.kind != OutputKind::writable) return refuse_output_format(plan);

  // MP4 inputs and M4A outputs go to the helper with FFmpeg's libraries, everything else to the
  // one that loads quickly.
  const char* decoder_name = is_mp4_container(plan.input) ? CODEC_M4A_HELPER_NAME : CODEC_HELPER_NAME;
  const char* encoder_name =
      is_m4a_format(plan.output.format) ? CODEC_M4A_HELPER_NAME : CODEC_HELPER_NAME;
  const std::string decoder = codec_helper_path(decoder_name);
  const std::string encoder = codec_helper_path(encoder_name);
  const auto missing = [](const char* name, const std::string& path) {
    if (!path.empty() && access(path.c_str(), X_OK) == 0) return false;
    std::fprintf(stderr, "The codec helper %s is missing beside zelmar2 (%s)\n", name, path.c_str());
    return true;
  };
  if (decode && missing(decoder_name, decoder)) return EXIT_INPUT_FAILED;
  if (missing(encoder_name, encoder)) return EXIT_OUTPUT_FAILED;
  // A run that only measures (an album's first look at a track) writes nothing: the helper gets
  // an empty sink for the output it does not write.
  const bool writes = plan.loudness.measure != LoudnessMeasure::blocks_only;
  StagedOutput output;
  FileHandle no_output;
  if (!writes) {
    no_output = FileHandle(open("/dev/null", O_WRONLY | O_CLOEXEC));
    if (!no_output.is_open()) {
      report_output_not_opened(plan.output_path);
      return EXIT_OUTPUT_FAILED;
    }
  } else if (!(plan.output_fd >= 0 ? output.prepare_descriptor(plan.output_fd)
                                   : output.prepare(plan.output_path))) {
    report_output_not_opened(plan.output_path);
    return EXIT_OUTPUT_FAILED;
  }
  const int output_fd = writes ? output.fd() : no_output.fd();

  // Every frame of the sound gets processed: the processing runs on it padded with silence. The
  // sound is the input decoded, or the input's own samples. It stays 16-bit for a 16-bit stereo
  // 44,100 Hz input without a loudness stage that changes the level, and is float otherwise: with
  // such a stage the sound is quantised once, at the stage's end, whatever the input (and an
  // album's first look measures it as the stage will see it).
  const bool floats_only = plan.loudness.keeps_float();
  SoundShape shape;
  FileHandle padded = open_unlinked_temporary();
  if (!padded.is_open()) return report_temporary_failure();
  DecodedSound decoded;
  decoded.measure_input = record != nullptr && record->measure_input;
  if (decode) {
    const int result = decode_into_padded(decoder, plan, input_fd, floats_only, settings,
                                          padded.fd(), shape, decoded);
    if (result != EXIT_OK) return result;
  } else {
    decoded.sample_type = floats_only ? SampleType::float32 : SampleType::int16;
    const int64_t input_frames = plan.samples.bytes / 4;
    shape.frames = input_frames;
    if (!write_silence(padded.fd(), leading_silence_bytes(decoded.sample_type))) {
      return report_temporary_write_failure();
    }
    std::optional<KWeightedMeter> input_meter;
    if (decoded.measure_input) input_meter.emplace(2, CANONICAL_RATE);
    const CopyResult copy = copy_sound(input_fd, plan.samples.offset, input_frames * 4,
                                       padded.fd(), decoded.sample_type,
                                       input_meter ? &*input_meter : nullptr);
    if (copy == CopyResult::read_failed) {
      std::printf("Error reading input file\n");
      return EXIT_INPUT_FAILED;
    }
    if (copy == CopyResult::write_failed) return report_temporary_write_failure();
    decoded.sound_bytes = input_frames * 2 * sample_bytes(decoded.sample_type);
    if (input_meter) decoded.input_lufs = input_meter->integrated_lufs();
  }
  const SampleType type = decoded.sample_type;
  const int64_t frame_bytes = 2 * sample_bytes(type);
  const int64_t sound_frames = decoded.sound_bytes / frame_bytes;
  const SampleRange sound{leading_silence_bytes(type), sound_frames * frame_bytes};
  const int64_t padded_bytes = padded_length(sound.bytes, type);
  if (!write_silence(padded.fd(), padded_bytes - sound.offset - sound.bytes) ||
      seek_file(padded.fd(), 0, SEEK_SET) != 0) {
    return report_temporary_write_failure();
  }

  // The processing's equalizer curve: surveyed while decoding, or else over the sound alone.
  const SurveyRange survey{sound.offset, sound.bytes};
  // What a report reads again; a batch's summary wants only the figures.
  RunRecord* const sound_record = record != nullptr && record->keep_sound ? record : nullptr;
  RunOptions options;
  options.record = sound_record;
  if (decoded.curve.empty()) {
    options.survey_range = &survey;
  } else {
    options.eq_curve = decoded.curve.data();
  }
  options.threads = plan.threads;
  options.lower_priority = true;
  // Unless a report reads the processed sound again, it goes to the encoder as it is made, on a
  // pipe that carries the sound alone (a loudness stage reads it once, into memory).
  const bool streamed = sound_record == nullptr;
  CodecRequest order;
  order.order = CodecOrder::encode;
  order.name = plan.output_path;
  order.format = written_format(plan.output.format, shape);
  order.target = shape;
  order.source_offset = streamed ? 0 : sound.offset;
  order.source_frames = sound_frames;
  order.source_type = type;
  order.loudness = plan.loudness;
  // A report of a run whose loudness stage changes the level measures the sound as the stage
  // wrote it.
  FileHandle written;
  if (sound_record != nullptr && plan.loudness.changes_level() && writes) {
    written = open_unlinked_temporary();
    if (!written.is_open()) return report_temporary_failure();
    order.keep_written = true;
  }
  // The output carries the input's tags (the codec helper reads them from the input file).
  if (writes) {
    order.carry_tags = true;
    order.tags_name = plan.input_path;
    order.name_dropped_tags = plan.name_dropped_tags;
    order.replaygain = plan.replaygain;
  }
  const int tags_fd = writes ? input_fd : -1;
  HelperResult encoded;
  // A helper that ends well without a word on what it wrote (a broken install) wrote nothing the
  // run can vouch for, and said nothing of why it stopped reading: its file is not put in place.
  const auto ended_without_a_word = [&] {
    if (!writes || encoded.exit_code != EXIT_OK || !encoded.report.empty()) return false;
    std::fprintf(stderr, "%s gave no description of '%s'\n", encoder_name, plan.output_path);
    return true;
  };
  if (streamed) {
    const int processed = process_into_encoder(encoder, order, padded.fd(), padded_bytes, type,
                                               sound, options, settings, output_fd, tags_fd,
                                               encoded);
    if (processed == EXIT_WRITE_FAILED && ended_without_a_word()) return EXIT_WRITE_FAILED;
    if (processed != EXIT_OK) return processed;
  } else {
    const int processed =
        process_then_encode(encoder, order, padded, padded_bytes, type, sound, options, settings,
                            output_fd, written.fd(), tags_fd, sound_record, encoded);
    if (processed != EXIT_OK) return processed;
    if (sound_record != nullptr) sound_record->decoded = decode;
  }
  if (encoded.exit_code != EXIT_OK) return encoded.exit_code;
  if (ended_without_a_word()) return EXIT_WRITE_FAILED;
  CodecAnswer answer;
  if (!read_helper_answer(encoded, CodecOrder::encode, encoder_name,
                          writes ? plan.output_path : plan.input_path, answer)) {
    return EXIT_WRITE_FAILED;
  }
  const EncodeResult& result = answer.encoded;
  if (writes && !output.commit()) {
    if (errno == EPIPE) return EXIT_WRITE_FAILED;  // the reader went away: nothing to tell
    std::fprintf(stderr, "Output file '%s' could not be put in place: %s\n", plan.output_path,
                 std::strerror(errno));
    return EXIT_WRITE_FAILED;
  }
  if (record != nullptr && result.stage_ran) {
    record->loudness_applied = true;
    record->loudness = result.outcome;
    record->loudness_target = plan.loudness;
    record->input_file_lufs = decoded.input_lufs;
    record->loudness_blocks = result.blocks;
    if (written.is_open() && result.written_rate > 0) {
      record->written_rate = result.written_rate;
      record->written_channels = result.written_channels;
      record->written_output = std::move(written);
    }
  }
  if (writes) {
    std::fprintf(stderr, "wrote %s (%s)\n", plan.output_path, result.description.c_str());
  } else {
    std::fprintf(stderr, "measured %s\n", plan.input_path);
  }
  return EXIT_OK;
}

}  // namespace zelmar
