#include "engine/own_loudness_stage.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "common/status_codes.h"
#include "dsp/loudness/k_weighted_meter.h"
#include "dsp/loudness/loudness_outcome.h"
#include "dsp/loudness/loudness_stage.h"
#include "dsp/quantize_threads.h"
#include "dsp/run_memory.h"
#include "dsp/samples.h"
#include "engine/messages.h"
#include "engine/run_threads.h"
#include "io/posix_file.h"

namespace zelmar {
namespace {

constexpr int kChannels = 2;
// 16-bit samples read, and rounded and written, at a time: enough that the threads rounding them
// share them out for far longer than they take to start; one 2 MiB page of scratch memory, made
// at once like the sound's (on a virtual machine, fresh memory costs more than the work on it).
constexpr size_t kScratchSamples = size_t{1} << 20;
using Scratch = SoundVector<int16_t>;

// The finished sound as the WAV's samples: each sample times the gain (in place), rounded with the
// dither (on `threads` threads) into `scratch`, little-endian. False after a refused write, errno
// telling why.
bool write_dithered(int fd, SoundVector<float>& sound, float gain, int threads,
                    Scratch& scratch) {
  // The header the codec helper writes for 16-bit stereo 44,100 Hz PCM.
  unsigned char header[CANONICAL_HEADER_BYTES];
  canonical_header(header, SampleType::int16, static_cast<int64_t>(sound.size() * 2));
  if (!write_fully(fd, header, sizeof header)) return false;
  Dither dither;
  int16_t* const rounded = scratch.data();
  for (size_t done = 0; done < sound.size(); done += kScratchSamples) {
    const size_t count = std::min(kScratchSamples, sound.size() - done);
    float* const scaled = sound.data() + done;
    for (size_t i = 0; i < count; ++i) scaled[i] = scaled[i] * gain;
    dither_to_16_bits_on_threads(scaled, count, dither, rounded, threads);
    if constexpr (std::endian::native != std::endian::little) {
      for (size_t i = 0; i < count; ++i) {
        const auto sample = static_cast<uint16_t>(rounded[i]);
        rounded[i] = static_cast<int16_t>(static_cast<uint16_t>((sample >> 8) | (sample << 8)));
      }
    }
    if (!write_fully(fd, rounded, count * sizeof(int16_t))) return false;
  }
  return true;
}

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};

// The stage's own lines (a warning), collected to be said through the voice.
class CollectedLines {
 public:
  CollectedLines() : file_(open_memstream(&text_, &size_)) {}
  ~CollectedLines() {
    file_.reset();
    std::free(text_);
  }
  std::FILE* file() const { return file_.get(); }
  std::string text() {
    if (!file_) return {};
    std::fflush(file_.get());
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  std::unique_ptr<std::FILE, FileCloser> file_;
};

int report_no_room(RunVoice& voice, const char* name) {
  voice.say(RunText::aside,
            "Output file '%s' could not be written: not enough memory to hold the sound for the "
            "loudness stage\n",
            name);
  return EXIT_OUT_OF_MEMORY;
}

// The input's samples as floats into their place in `padded`, measured into `input_meter` when
// there is one. False after a failed read, errno telling why.
bool read_input(const OwnStageRun& run, SoundVector<float>& padded, KWeightedMeter* input_meter,
                Scratch& samples) {
  constexpr size_t kReadSamples = size_t{1} << 19;  // the pieces make_padded_sound measures in
  static_assert(kReadSamples <= kScratchSamples);
  float* into = padded.data() + run.sound.offset / static_cast<int64_t>(sizeof(float));
  const int64_t bytes = run.input_samples.bytes;
  for (int64_t done = 0; done < bytes;) {
    const auto piece = static_cast<size_t>(
        std::min<int64_t>(static_cast<int64_t>(kReadSamples * sizeof(int16_t)), bytes - done));
    const ptrdiff_t got =
        read_fully_at(run.input_fd, samples.data(), piece, run.input_samples.offset + done);
    if (got != static_cast<ptrdiff_t>(piece)) {
      if (got >= 0) errno = EIO;  // the file got shorter
      return false;
    }
    const size_t count = piece / sizeof(int16_t);
    if (input_meter != nullptr) input_meter->add(samples.data(), count / kChannels);
    samples16_to_floats(samples.data(), count, into);
    into += count;
    done += static_cast<int64_t>(piece);
  }
  return true;
}

// The block loop over the padded sound in place. Returns its exit code.
int process_in_place(const OwnStageRun& run, RunVoice& voice, SoundVector<float>& padded) {
  RunEnds ends;
  ends.input = memory_source(padded.data(), padded.size());
  ends.input_length = run.padded_bytes;
  // Each half block is written where the sound's own lies, after it was read.
  ends.output = memory_sink(padded.data(), padded.size());
  ends.output.keep_from = run.sound.offset;
  ends.output.keep_to = run.sound.offset + run.sound.bytes;
  ends.sample_type = SampleType::float32;
  ends.voice = &voice;
  ends.carry_file_ends = false;
  return run_blocks(ends, *run.settings, run.options);
}

// The processed sound made once more, for a limiter that has to work again (rarely: only when it
// took off more than the stage's aim allowed for), handed to `sink` in the stage's pieces: making
// it again costs less than keeping a second copy of every sound all along. The block loop runs
// without a word (its lines were said the first time). False after a line on `voice`.
bool make_again(const OwnStageRun& run, RunVoice& voice, Scratch& scratch,
                const FrameSink& sink) {
  constexpr size_t kPieceValues = 2 * 8192;
  SoundVector<float> padded(static_cast<size_t>(run.padded_bytes / sizeof(float)));
  if (!read_input(run, padded, nullptr, scratch)) {
    report_read_error(voice);
    return false;
  }
  RunVoice quiet;
  const int processed = process_in_place(run, quiet, padded);
  if (processed != EXIT_OK) {
    voice.say(RunText::aside, "Output file '%s' could not be written: the sound could not be "
              "processed again for the loudness stage\n", run.output_name);
    return false;
  }
  const auto values = static_cast<size_t>(run.sound.bytes / sizeof(float));
  for (size_t done = 0; done < values; done += kPieceValues) {
    if (!sink(padded.data() + done, std::min(kPieceValues, values - done) / kChannels)) {
      return false;
    }
  }
  return true;
}

}  // namespace

int process_with_own_stage(const OwnStageRun& run, RunVoice& voice, EncodeResult& result,
                           double& input_lufs) {
  constexpr auto kFloatBytes = static_cast<int64_t>(sizeof(float));
  const auto padded_values = static_cast<size_t>(run.padded_bytes / kFloatBytes);
  const auto values = static_cast<size_t>(run.sound.bytes / kFloatBytes);
  SoundVector<float> sound;
  Scratch scratch;
  try {
    sound.resize(padded_values);
    scratch.resize(kScratchSamples);
  } catch (const std::bad_alloc&) {
    return report_no_room(voice, run.output_name);
  }
  std::optional<KWeightedMeter> input_meter;
  if (run.measure_input) input_meter.emplace(kChannels, CANONICAL_RATE);
  if (!read_input(run, sound, input_meter ? &*input_meter : nullptr, scratch)) {
    report_read_error(voice);
    return EXIT_INPUT_FAILED;
  }
  if (input_meter) input_lufs = input_meter->integrated_lufs();
  const int processed = process_in_place(run, voice, sound);
  if (processed != EXIT_OK) return processed;
  sound.resize(values);

  CollectedLines lines;
  if (lines.file() == nullptr) return report_no_room(voice, run.output_name);
  const auto frames = static_cast<int64_t>(values / kChannels);
  const int threads = run_thread_count(run.options.threads);
  LoudnessStage stage(run.loudness, kChannels, CANONICAL_RATE, frames, false, threads);
  const SoundPass again = [&](const FrameSink& sink) {
    return make_again(run, voice, scratch, sink);
  };
  try {
    if (!stage.prepare_held(std::move(sound), run.output_name, lines.file(), &again)) {
      return EXIT_WRITE_FAILED;
    }
  } catch (const std::bad_alloc&) {
    return report_no_room(voice, run.output_name);
  }
  voice.pass(RunText::aside, lines.text());
  if (!write_dithered(run.output_fd, stage.written_sound(), stage.written_gain(), threads,
                      scratch)) {
    const int error = errno;
    voice.say(RunText::aside, "Output file '%s' could not be written: %s\n", run.output_name,
              std::strerror(error));
    return EXIT_WRITE_FAILED;
  }
  voice.say(RunText::aside, "%s\n", loudness_outcome_line(stage.outcome()).c_str());
  result = EncodeResult{};
  result.description = "WAV, 44100 Hz, 2 channels, 16-bit";
  result.stage_ran = true;
  result.outcome = stage.outcome();
  return EXIT_OK;
}

}  // namespace zelmar
