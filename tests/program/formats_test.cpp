// Audio files in and out: a compressed or other-shaped input is decoded, processed exactly as a
// canonical WAV and written back in the shape and format the names ask for; headerless inputs
// stay on the exact path. (Bad files and names in these formats are refused in bad_input_test.)
// Every sound file here is made through libsndfile by the test itself.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "sound_files.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

// The strongest frequency of the first channel over the middle half of a file, searched from
// 200 to 3000 Hz in 10 Hz steps (Goertzel power at each).
double tone_frequency(const ReadBack& back) {
  const size_t channels = static_cast<size_t>(back.info.channels);
  const size_t frames = back.samples.size() / channels;
  double best_power = -1.0;
  double best_hz = 0.0;
  for (double hz = 200.0; hz <= 3000.0; hz += 10.0) {
    const double coefficient = 2.0 * std::cos(2.0 * kPi * hz / back.info.samplerate);
    double previous = 0.0, before = 0.0;
    for (size_t i = frames / 4; i < 3 * frames / 4; ++i) {
      const double next = back.samples[i * channels] + coefficient * previous - before;
      before = previous;
      previous = next;
    }
    const double power = previous * previous + before * before - coefficient * previous * before;
    if (power > best_power) {
      best_power = power;
      best_hz = hz;
    }
  }
  return best_hz;
}

// A CD-quality FLAC (and an AIFF of the same sound) is processed exactly as its padded sound is on
// the exact path: every frame, with nothing copied raw at the start (where a header would be) and
// nothing muted or copied at the end; so is an exact-path input written to FLAC.
TEST(Formats, CdQualityFlacIsTheExactProcessingOfEveryFrame) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.flac", tone(44100, 2, 2.5, 440), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  const ReadBack input = read_sound(folder / "in.flac");
  ASSERT_TRUE(write_file(folder / "in.wav", canonical_wav(input.samples)));
  ASSERT_TRUE(write_file(folder / "padded.raw", padded_intermediate(input.samples)));

  const RunWithErrors exact = run_zelmar_with_errors(folder, {"padded.raw", "exact.raw"});
  const RunWithErrors converted = run_zelmar_with_errors(folder, {"in.flac", "out.flac"});
  const RunWithErrors encoded = run_zelmar_with_errors(folder, {"in.wav", "encoded.flac"});
  ASSERT_TRUE(write_sound(folder / "in.aiff", tone(44100, 2, 2.5, 440),
                          SF_FORMAT_AIFF | SF_FORMAT_PCM_16));
  const RunWithErrors aiff = run_zelmar_with_errors(folder, {"in.aiff", "out.aiff"});
  ASSERT_EQ(exact.program.exit_status, 0) << exact.program.standard_output;
  ASSERT_EQ(converted.program.exit_status, 0) << converted.standard_error;
  ASSERT_EQ(encoded.program.exit_status, 0) << encoded.standard_error;
  ASSERT_EQ(aiff.program.exit_status, 0) << aiff.standard_error;

  const std::string exact_bytes = read_file(folder / "exact.raw").value_or("");
  const size_t sound_bytes = input.samples.size() * 2;
  ASSERT_GE(exact_bytes.size(), 32768 + sound_bytes);
  for (const char* name : {"out.flac", "encoded.flac", "out.aiff"}) {
    SCOPED_TRACE(name);
    const ReadBack back = read_sound(folder / name);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.info.format & SF_FORMAT_SUBMASK, SF_FORMAT_PCM_16);
    ASSERT_EQ(back.samples.size(), input.samples.size());
    EXPECT_EQ(std::memcmp(back.samples.data(), exact_bytes.data() + 32768, sound_bytes), 0);
    // The tone goes on to the last frame.
    const auto last = back.samples.end() - 2 * 200;
    EXPECT_GT(*std::max_element(last, back.samples.end()), 1000);
  }
  EXPECT_EQ(converted.program.standard_output, exact.program.standard_output);
  EXPECT_EQ(exact.standard_error, "");
  EXPECT_EQ(converted.standard_error,
            "converting in.flac (FLAC, 44100 Hz, 2 channels, 16-bit) to 16-bit stereo 44100 Hz\n"
            "wrote out.flac (FLAC, 44100 Hz, 2 channels, 16-bit)\n");
  EXPECT_EQ(encoded.standard_error, "wrote encoded.flac (FLAC, 44100 Hz, 2 channels, 16-bit)\n");

  // With the equalizer on, the survey of the decoded sound as it comes from the decoder gives the
  // curve that the survey of the same sound read from a file gives, on any number of threads.
  const RunWithErrors decoded_eq =
      run_zelmar_with_errors(folder, {"in.flac", "decoded-eq.flac", "ZedeRU", "--threads", "2"});
  const RunWithErrors read_eq =
      run_zelmar_with_errors(folder, {"in.wav", "read-eq.flac", "ZedeRU", "--threads", "1"});
  ASSERT_EQ(decoded_eq.program.exit_status, 0) << decoded_eq.standard_error;
  ASSERT_EQ(read_eq.program.exit_status, 0) << read_eq.standard_error;
  const ReadBack from_decoder = read_sound(folder / "decoded-eq.flac");
  const ReadBack from_file = read_sound(folder / "read-eq.flac");
  ASSERT_EQ(from_decoder.samples.size(), input.samples.size());
  EXPECT_TRUE(from_decoder.samples == from_file.samples);
  EXPECT_FALSE(from_decoder.samples == read_sound(folder / "out.flac").samples);
}

TEST(Formats, MonoHighRateToneKeepsRateDepthLengthAndPitch) {
  ScratchFolder folder;
  const Sound input = tone(48000, 1, 2.0, 1000);
  ASSERT_TRUE(write_sound(folder / "in.wav", input, SF_FORMAT_WAV | SF_FORMAT_PCM_24));
  const RunWithErrors run = run_zelmar_with_errors(folder, {"in.wav", "out.wav"});
  ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
  EXPECT_EQ(run.standard_error,
            "converting in.wav (WAV, 48000 Hz, 1 channel, 24-bit) to float stereo 44100 Hz\n"
            "wrote out.wav (WAV, 48000 Hz, 1 channel, 24-bit)\n");
  const ReadBack back = read_sound(folder / "out.wav");
  ASSERT_TRUE(back.opened);
  EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_24);
  EXPECT_EQ(back.info.samplerate, 48000);
  EXPECT_EQ(back.info.channels, 1);
  EXPECT_EQ(back.info.frames, input.frames());
  EXPECT_NEAR(tone_frequency(back), 1000.0, 10.0);
}

TEST(Formats, LossyRoundTripsKeepFormatShapeAndLength) {
  struct Case {
    const char* input;
    const char* output;
    int format;
    int rate;
    int channels;
    int64_t length_slack;  // frames the decoded length may differ by
  };
  const Case cases[] = {
      {"in.mp3", "out.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, 44100, 2, 0},
      {"in.ogg", "out.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS, 22050, 1, 0},
      {"in.opus", "out.opus", SF_FORMAT_OGG | SF_FORMAT_OPUS, 48000, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    ScratchFolder folder;
    const Sound input = tone(c.rate, c.channels, 1.5, 660);
    ASSERT_TRUE(write_sound(folder / c.input, input, c.format));
    const ReadBack decoded_input = read_sound(folder / c.input);
    const RunWithErrors run = run_zelmar_with_errors(folder, {c.input, c.output, "ZedeRU"});
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
    const ReadBack back = read_sound(folder / c.output);
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.info.format & (SF_FORMAT_TYPEMASK | SF_FORMAT_SUBMASK), c.format);
    EXPECT_EQ(back.info.samplerate, c.rate);
    EXPECT_EQ(back.info.channels, c.channels);
    EXPECT_NEAR(static_cast<double>(back.info.frames), static_cast<double>(decoded_input.info.frames),
                static_cast<double>(c.length_slack));
    EXPECT_NEAR(tone_frequency(back), 660.0, 10.0);
  }
}

// `text` with every `from` replaced by `to`.
std::string replaced(std::string text, const std::string& from, const std::string& to) {
  for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size())) {
    text.replace(at, from.size(), to);
  }
  return text;
}

// A FLAC or an MP3 on standard input decodes as the file does, and --output-format writes the
// format to standard output: the file run's bytes, its console text on standard error with the
// lines on the conversion naming "-".
TEST(Formats, StandardStreamsCarryCompressedFormatsAsFilesDo) {
  const struct {
    const char* input;
    int format;
    const char* output;
    const char* output_format;
  } cases[] = {
      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.flac", "flac"},
      {"in.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III, "out.wav", "wav"},
      {"in.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, "out.mp3", "mp3"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.input) + " to " + c.output);
    ScratchFolder folder;
    ASSERT_TRUE(write_sound(folder / c.input, tone(48000, 2, 1.5, 660), c.format));
    const RunWithErrors file_run = run_zelmar_with_errors(folder, {c.input, c.output, "ZedeRU"});
    ASSERT_EQ(file_run.program.exit_status, 0) << file_run.standard_error;
    const std::string converting = file_run.standard_error.substr(
        0, file_run.standard_error.find('\n') + 1);
    // The rest: a lossy output's warning about its peaks, if any, and what was written.
    const std::string wrote = file_run.standard_error.substr(converting.size());
    ASSERT_TRUE(converting.starts_with("converting ") &&
                wrote.find("wrote ") != std::string::npos)
        << file_run.standard_error;

    ProgramStreams streams;
    streams.input_bytes = read_file(folder / c.input);
    const RunWithErrors piped = run_zelmar_with_streams(
        folder, {"-", "-", "ZedeRU", "--output-format", c.output_format}, streams);
    EXPECT_EQ(piped.program.exit_status, 0) << piped.standard_error;
    EXPECT_TRUE(piped.program.standard_output == read_file(folder / c.output));
    const std::string piped_converting = replaced(converting, c.input, "-");
    const std::string piped_wrote = replaced(wrote, c.output, "-");
    EXPECT_NE(piped.standard_error.find(piped_converting), std::string::npos) << piped.standard_error;
    EXPECT_NE(piped.standard_error.find(piped_wrote), std::string::npos) << piped.standard_error;
    EXPECT_EQ(replaced(replaced(piped.standard_error, piped_converting, ""), piped_wrote, ""),
              file_run.program.standard_output);
  }
}

// A stream cut short is a file cut short: the decoder's refusal, exit code 255, and nothing left
// in the temporary folder or beside the output.
TEST(Formats, CompressedStreamCutShortIsAnInputError) {
  ScratchFolder folder;
  ScratchFolder temporary;
  ASSERT_TRUE(write_sound(folder / "in.flac", tone(44100, 2, 2.0, 440),
                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  const std::string whole = read_file(folder / "in.flac").value_or("");
  ASSERT_TRUE(write_file(folder / "cut.flac", whole.substr(0, whole.size() / 2)));
  const RunWithErrors file_run = run_zelmar_with_errors(folder, {"cut.flac", "out.flac"});
  EXPECT_EQ(file_run.program.exit_status, 255);

  const ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
  ProgramStreams streams;
  streams.input_bytes = whole.substr(0, whole.size() / 2);
  // Standard input spooled with O_TMPFILE and, where it is refused, into a named file.
  std::vector<std::string> fault_lists = {""};
  if (can_inject_faults()) fault_lists.push_back("no-tmpfile");
  for (const std::string& faults : fault_lists) {
    const ScopedFaults injected(faults);
    for (const std::vector<std::string>& arguments :
         {std::vector<std::string>{"-", "out.flac"}, std::vector<std::string>{"-", "-"}}) {
      SCOPED_TRACE(arguments[1] + (faults.empty() ? "" : ", " + faults));
      const RunWithErrors run = run_zelmar_with_streams(folder, arguments, streams);
      EXPECT_EQ(run.program.exit_status, 255);
      EXPECT_NE(run.standard_error.find("Input file '-' could not be decoded"), std::string::npos)
          << run.standard_error;
      EXPECT_EQ(folder_listing(folder.path()), (std::vector<std::string>{"cut.flac", "in.flac"}));
      EXPECT_TRUE(folder_listing(temporary.path()).empty());
    }
  }
}

// Headerless data whose first bytes look like a FLAC or MP3 header is never decoded: the output
// has the input's length and its first 512 bytes, and nothing is said on standard error.
TEST(Formats, HeaderlessInputsTakeTheExactPathWhateverTheyBeginWith) {
  std::string flac_like = "fLaC";
  flac_like += std::string("\x80\x00\x00\x22", 4) + std::string(34, '\x10');
  std::string mp3_like;
  for (int i = 0; i < 2; ++i) mp3_like += std::string("\xFF\xFB\x90\x64", 4) + std::string(413, 'U');
  struct Case {
    const char* name;
    std::string head;
  };
  const Case cases[] = {{"in.raw", flac_like}, {"in.pcm", mp3_like}, {"in.RAW", mp3_like}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    const std::string input = c.head + sound_bytes(70000 - c.head.size());
    ASSERT_TRUE(write_file(folder / c.name, input));
    const RunWithErrors run = run_zelmar_with_errors(folder, {c.name, "out.raw"});
    EXPECT_EQ(run.program.exit_status, 0);
    EXPECT_EQ(run.standard_error, "");
    const std::string output = read_file(folder / "out.raw").value_or("");
    ASSERT_EQ(output.size(), input.size());
    EXPECT_EQ(output.compare(0, 512, input, 0, 512), 0);
  }
}

}  // namespace
