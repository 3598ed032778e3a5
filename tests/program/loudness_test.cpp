// The loudness stage through the whole program: the written file reaches its loudness target and
// stays under its true-peak ceiling as libebur128 measures the file; a gain that fits under the
// ceiling is applied alone; a peak between the samples is limited; refusals before processing;
// warnings for sound too short to measure and for lossy files with high peaks.

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "measured_loudness.h"
#include "program_folder.h"
#include "sound_files.h"
#include "test_data.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

// A stereo sound from a function of time, at 44,100 Hz.
template <typename Wave>
Sound sound_of(double seconds, Wave wave) {
  Sound sound;
  const auto frames = static_cast<size_t>(seconds * 44100);
  for (size_t i = 0; i < frames; ++i) {
    const float value = static_cast<float>(wave(static_cast<double>(i) / 44100.0, i));
    sound.samples.push_back(value);
    sound.samples.push_back(value);
  }
  return sound;
}

Sound sine(double seconds, double hz, double dbfs, double phase = 0.0) {
  const double amplitude = std::pow(10.0, dbfs / 20.0);
  return sound_of(seconds, [=](double t, size_t) { return amplitude * std::sin(2 * kPi * hz * t + phase); });
}

constexpr int kPcm16Wav = SF_FORMAT_WAV | SF_FORMAT_PCM_16;

// The last line on standard error that starts with `start`, or "".
std::string line_starting(const std::string& text, const std::string& start) {
  std::string found;
  size_t at = 0;
  while ((at = text.find(start, at)) != std::string::npos) {
    if (at == 0 || text[at - 1] == '\n') found = text.substr(at, text.find('\n', at) - at);
    ++at;
  }
  return found;
}

TEST(Loudness, WrittenFilesReachTheTargetUnderTheCeiling) {
  struct Case {
    const char* behaviour;
    std::vector<std::string> arguments;  // after in.wav
    const char* output;
    double target_lufs;
    double ceiling_dbtp;
    const char* stage;  // "linear" or "limited" in the console line
  };
  const Case cases[] = {
      {"defaults, streaming level: the gain alone would pass the ceiling",
       {"out.wav", "--loudness", "-14"}, "out.wav", -14.0, -1.0, "limited"},
      {"preset, podcast level, the option before the output's name",
       {"--loudness", "podcast", "out.wav", "ZedeRU"}, "out.wav", -16.0, -1.0, "limited"},
      {"broadcast level: a gain down fits under the ceiling",
       {"out.wav", "--loudness", "broadcast"}, "out.wav", -23.0, -1.0, "linear"},
      {"a lower ceiling of its own", {"out.wav", "--true-peak", "-3", "--loudness", "-16"},
       "out.wav", -16.0, -3.0, "limited"},
      {"FLAC out", {"out.flac", "ZedeRU", "--loudness", "-18"}, "out.flac", -18.0, -1.0, "limited"},
      {"an output name without a format's extension gets a WAV",
       {"out.snd", "--loudness", "-20"}, "out.snd", -20.0, -1.0, "linear"},
  };
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.wav",
                         read_file(test_data_path("conformance/inputs/music-a.wav")).value_or("")));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.behaviour);
    std::vector<std::string> arguments = {"in.wav"};
    arguments.insert(arguments.end(), c.arguments.begin(), c.arguments.end());
    const RunWithErrors run = run_zelmar_with_errors(folder, arguments);
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
    const std::string output = c.output;
    const Measured m = measure(folder / output);
    EXPECT_NEAR(m.lufs, c.target_lufs, 0.1);
    EXPECT_LE(m.true_peak_dbtp, c.ceiling_dbtp);
    const std::string line = line_starting(run.standard_error, "loudness: ");
    EXPECT_NE(line.find(c.stage), std::string::npos) << run.standard_error;
    // The same command twice gives the same bytes.
    fs::rename(folder / output, folder / "first");
    ASSERT_EQ(run_zelmar_with_errors(folder, arguments).program.exit_status, 0);
    EXPECT_TRUE(read_file(folder / output) == read_file(folder / "first"));
    fs::remove(folder / output);
  }
}

// A sine asked for more loudness than it has, well under the ceiling: the stage is one gain, every
// written sample the processed one times that gain, the loudness range unchanged.
TEST(Loudness, GainThatFitsUnderTheCeilingIsAppliedAlone) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.flac", sine(10.0, 1000.0, -23.0), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  // A ceiling that the sound stays under: the float processing with no gain and no limiting.
  const RunWithErrors processed =
      run_zelmar_with_errors(folder, {"in.flac", "processed.wav", "--true-peak", "0"});
  const RunWithErrors louder =
      run_zelmar_with_errors(folder, {"in.flac", "louder.wav", "--loudness", "-16"});
  ASSERT_EQ(processed.program.exit_status, 0) << processed.standard_error;
  ASSERT_EQ(louder.program.exit_status, 0) << louder.standard_error;
  EXPECT_NE(louder.standard_error.find(", linear, "), std::string::npos) << louder.standard_error;
  EXPECT_EQ(louder.program.standard_output, processed.program.standard_output);

  const Measured before = measure(folder / "processed.wav");
  const Measured after = measure(folder / "louder.wav");
  EXPECT_NEAR(after.lufs, -16.0, 0.05);
  EXPECT_NEAR(after.range_lu, before.range_lu, 0.1);
  const ReadBack a = read_sound(folder / "processed.wav");
  const ReadBack b = read_sound(folder / "louder.wav");
  ASSERT_EQ(a.samples.size(), b.samples.size());
  double ab = 0.0, aa = 0.0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    ab += double(a.samples[i]) * b.samples[i];
    aa += double(a.samples[i]) * a.samples[i];
  }
  const double gain = ab / aa;
  EXPECT_NEAR(20.0 * std::log10(gain), -16.0 - before.lufs, 0.05);
  double worst = 0.0;
  for (size_t i = 0; i < a.samples.size(); ++i) {
    worst = std::max(worst, std::fabs(b.samples[i] - gain * a.samples[i]));
  }
  // Both are the same float sound quantised once, by rounding with a dither of up to one step.
  EXPECT_LE(worst, 1.5 * gain + 1.5 + 1e-9);
}

// A tone at a quarter of the sample rate, 45 degrees off its samples, has its crests halfway
// between them, 3 dB above its highest sample: pushed so that only the crests pass the ceiling, it
// is limited, and ends under the ceiling by libebur128's meter.
TEST(Loudness, PeaksBetweenTheSamplesAreLimited) {
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.flac", sine(5.0, 11025.0, -12.0, kPi / 4),
                          SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  ASSERT_EQ(run_zelmar_with_errors(folder, {"in.flac", "processed.wav"}).program.exit_status, 0);
  const Measured processed = measure(folder / "processed.wav");
  ASSERT_NEAR(processed.true_peak_dbtp - processed.sample_peak_dbfs, 3.0, 0.3);
  // Gained by 1.5 dB past the ceiling at its crests, its samples stay 1.5 dB under it.
  const double target = processed.lufs + (-1.0 - processed.true_peak_dbtp) + 1.5;
  const RunWithErrors run = run_zelmar_with_errors(
      folder, {"in.flac", "out.wav", "--loudness", std::to_string(target)});
  ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
  EXPECT_NE(run.standard_error.find(", limited ("), std::string::npos) << run.standard_error;
  const Measured out = measure(folder / "out.wav");
  EXPECT_LE(out.true_peak_dbtp, -1.0);
  EXPECT_NEAR(out.lufs, target, 0.1);
}

// The bytes of a WAV with a plain 44-byte header, `samples` after it, the sizes set to match.
std::string plain_wav(const std::string& header, const std::string& samples) {
  std::string wav = header.substr(0, 44) + samples;
  const auto put = [&](size_t at, size_t value) {
    for (size_t b = 0; b < 4; ++b) wav[at + b] = static_cast<char>(value >> (8 * b));
  };
  put(4, wav.size() - 8);
  put(40, samples.size());
  return wav;
}

// A WAV of nothing but its samples, written as a 16-bit WAV, goes through the stage in the program
// itself; the same WAV with a chunk after its samples goes to the codec helper, which carries what
// an input holds. Both write the same bytes and say the same lines: a gain alone, limiting to a
// target (once or again), a ceiling alone, sound too short to measure; on the two threads that
// measure beside the block loop and the limiter, and for one case on one thread. (The sanitizer's
// thread stage runs this test: the music is cut to 3 s.)
TEST(Loudness, StageInTheProgramWritesWhatTheCodecHelperWrites) {
  ProgramFolder programs;
  if (!programs.ready()) GTEST_SKIP() << "the program cannot run from another folder here";
  ScratchFolder folder;
  const fs::path helper_ran = folder / "helper-ran";
  programs.replace_with_script("zelmar2-codec",
                               "touch '" + helper_ran.string() + "'\nexec \"$REAL\" \"$@\"\n");
  const ScopedEnvironment use_copy("ZELMAR_BINARY_OVERRIDE", programs.program());
  const std::string whole =
      read_file(test_data_path("conformance/inputs/music-a.wav")).value_or("");
  ASSERT_GT(whole.size(), 44u + 3 * 44100 * 4);
  ASSERT_EQ(whole.compare(36, 4, "data"), 0) << "music-a.wav has a plain header";
  const std::string music = plain_wav(whole, whole.substr(44, 3 * 44100 * 4));
  ASSERT_TRUE(write_sound(folder / "short.wav", sine(0.3, 440.0, -20.0), kPcm16Wav));
  const std::string short_tone = read_file(folder / "short.wav").value_or("");
  const struct {
    const char* behaviour;
    const std::string& input;
    std::vector<std::string> stage;
    std::vector<std::string> thread_counts;
  } cases[] = {
      {"a gain alone", music, {"--loudness", "-23"}, {"2"}},
      {"limited to a target", music, {"--loudness", "-14"}, {"2"}},
      {"limited hard, to a lower ceiling", music, {"--loudness", "-8", "--true-peak", "-2"},
       {"1", "2"}},
      {"a ceiling alone", music, {"--true-peak", "-6"}, {"2"}},
      {"too short to measure", short_tone, {"--loudness", "-14"}, {"2"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    // A chunk after the samples, with its size in the RIFF header's.
    std::string chunked = c.input + std::string("JUNK\x04\0\0\0abcd", 12);
    const uint32_t riff = static_cast<uint32_t>(chunked.size() - 8);
    for (int b = 0; b < 4; ++b) chunked[4 + b] = static_cast<char>(riff >> (8 * b));
    ASSERT_TRUE(write_file(folder / "bare.wav", c.input));
    ASSERT_TRUE(write_file(folder / "chunked.wav", chunked));
    fs::remove(helper_ran);
    const RunWithErrors helper =
        run_zelmar_with_errors(folder, joined({"chunked.wav", "out.wav"}, c.stage));
    ASSERT_EQ(helper.program.exit_status, 0) << helper.standard_error;
    ASSERT_TRUE(fs::exists(helper_ran));
    const std::string expected = read_file(folder / "out.wav").value_or("");
    for (const std::string& threads : c.thread_counts) {
      SCOPED_TRACE("threads " + threads);
      fs::remove(folder / "out.wav");
      fs::remove(helper_ran);
      const RunWithErrors own = run_zelmar_with_errors(
          folder, joined(joined({"bare.wav", "out.wav"}, c.stage), {"--threads", threads}));
      ASSERT_EQ(own.program.exit_status, 0) << own.standard_error;
      EXPECT_FALSE(fs::exists(helper_ran));
      EXPECT_TRUE(read_file(folder / "out.wav") == expected);
      for (const char* start : {"loudness: ", "warning: ", "wrote "}) {
        EXPECT_EQ(line_starting(own.standard_error, start),
                  line_starting(helper.standard_error, start));
      }
    }
  }
}

// Refused with one line and the usage code before anything is processed: no output appears.
TEST(Loudness, BadTargetsAndCeilingsAreRefusedBeforeProcessing) {
  const struct {
    std::vector<std::string> options;
    std::string message;
  } cases[] = {
      {{"--loudness", "-80"}, "--loudness -80 is outside -70 to -5 LUFS\n"},
      {{"--loudness", "-4.9"}, "--loudness -4.9 is outside -70 to -5 LUFS\n"},
      {{"--loudness", "loud"},
       "--loudness 'loud' is neither a number of LUFS nor one of streaming, podcast, broadcast\n"},
      {{"--loudness", "-14dB"},
       "--loudness '-14dB' is neither a number of LUFS nor one of streaming, podcast, broadcast\n"},
      {{"--loudness"}, "--loudness needs a target: LUFS (-70 to -5), streaming, podcast or broadcast\n"},
      {{"--true-peak", "0.5"}, "--true-peak 0.5 is outside -9 to 0 dBTP\n"},
      {{"--true-peak", "-9.5"}, "--true-peak -9.5 is outside -9 to 0 dBTP\n"},
      {{"--true-peak", "nan"}, "--true-peak 'nan' is not a number of dBTP\n"},
      {{"--true-peak"}, "--true-peak needs a ceiling in dBTP (-9 to 0)\n"},
      {{"--loudness", "-14", "--loudness", "-16"}, "--loudness is given twice\n"},
      {{"--true-peak", "-1", "--true-peak", "-2"}, "--true-peak is given twice\n"},
  };
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.wav", sine(1.0, 440.0, -20.0), kPcm16Wav));
  for (const auto& c : cases) {
    std::vector<std::string> arguments = {"in.wav", "out.wav"};
    arguments.insert(arguments.end(), c.options.begin(), c.options.end());
    for (const bool with_report : {false, true}) {
      SCOPED_TRACE(c.message + (with_report ? " (with --report)" : ""));
      std::vector<std::string> all = arguments;
      if (with_report) all.insert(all.begin(), {"--report", "r.json"});
      const RunWithErrors run = run_zelmar_with_errors(folder, all);
      EXPECT_EQ(run.program.exit_status, 253);
      EXPECT_EQ(run.standard_error, c.message);
      EXPECT_EQ(run.program.standard_output, "");
      EXPECT_FALSE(fs::exists(folder / "out.wav"));
      EXPECT_FALSE(fs::exists(folder / "r.json"));
    }
  }
}

TEST(Loudness, SoundTooShortOrSilentIsWrittenWithoutTheGain) {
  const struct {
    const char* behaviour;
    Sound sound;
  } cases[] = {
      {"0.3 s of a tone", sine(0.3, 440.0, -20.0)},
      {"silence", sound_of(2.0, [](double, size_t) { return 0.0; })},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.behaviour);
    ScratchFolder folder;
    ASSERT_TRUE(write_sound(folder / "in.flac", c.sound, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    const RunWithErrors plain = run_zelmar_with_errors(folder, {"in.flac", "plain.wav"});
    const RunWithErrors run =
        run_zelmar_with_errors(folder, {"in.flac", "out.wav", "--loudness", "-14"});
    ASSERT_EQ(run.program.exit_status, 0) << run.standard_error;
    EXPECT_NE(run.standard_error.find("warning: 'out.wav' is too short or too quiet to measure its "
                                      "loudness (under 0.4 s, or silence); it is written without "
                                      "the loudness gain\n"),
              std::string::npos)
        << run.standard_error;
    EXPECT_NE(run.standard_error.find("gain +0.0 dB, linear"), std::string::npos);
    // The float processing's sound without a gain: the 16-bit processing's, which truncates the
    // output and the cross-fade (up to two steps), within the one quantisation's rounding and
    // dither; digital silence untouched.
    const ReadBack out = read_sound(folder / "out.wav");
    const ReadBack unstaged = read_sound(folder / "plain.wav");
    ASSERT_EQ(out.samples.size(), unstaged.samples.size());
    int worst = 0;
    for (size_t i = 0; i < out.samples.size(); ++i) {
      worst = std::max(worst, std::abs(out.samples[i] - unstaged.samples[i]));
    }
    EXPECT_LE(worst, 3);
    if (std::all_of(c.sound.samples.begin(), c.sound.samples.end(),
                    [](float sample) { return sample == 0.0f; })) {
      EXPECT_TRUE(out.samples == unstaged.samples) << "silence stays digital silence";
    }
  }
}

// A lossy file whose peaks pass -1 dBTP gets a warning that says how to avoid clipping on
// playback; with a ceiling, none. A lossy file is brought to its target before encoding, and
// decoded it lands within half a LU of it.
TEST(Loudness, LossyOutputWithHighPeaksIsWarnedAbout) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.wav",
                         read_file(test_data_path("conformance/inputs/music-a.wav")).value_or("")));
  const RunWithErrors loud = run_zelmar_with_errors(folder, {"in.wav", "loud.mp3"});
  ASSERT_EQ(loud.program.exit_status, 0) << loud.standard_error;
  const std::string warning = line_starting(loud.standard_error, "warning: ");
  EXPECT_TRUE(warning.starts_with("warning: 'loud.mp3' has true peaks up to +")) << warning;
  EXPECT_TRUE(warning.ends_with("dBTP, which can clip when it is decoded; add --true-peak -1 (or "
                                "--loudness) to keep them under -1 dBTP"))
      << warning;
  for (const char* name : {"held.mp3", "held.ogg", "held.opus"}) {
    SCOPED_TRACE(name);
    const RunWithErrors held =
        run_zelmar_with_errors(folder, {"in.wav", name, "--loudness", "-16"});
    ASSERT_EQ(held.program.exit_status, 0) << held.standard_error;
    EXPECT_EQ(held.standard_error.find("warning: "), std::string::npos) << held.standard_error;
    EXPECT_NEAR(measure(folder / name).lufs, -16.0, 0.5);
  }
}

}  // namespace
