// --every-frame: a 16-bit stereo 44,100 Hz WAV or raw input processed as the converted path
// processes a sound, so that nothing at its ends is left raw, muted or cut.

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

constexpr int kHalfBlockFrames = 8192;

// A steady tone that is nowhere near zero at either end, `frames` stereo frames.
std::vector<short> steady_tone(int frames) {
  std::vector<short> samples;
  for (int i = 0; i < frames; ++i) {
    for (int c = 0; c < 2; ++c) {
      samples.push_back(static_cast<short>(6000.0 * std::cos(2 * kPi * 440.0 * i / 44100.0 + c)));
    }
  }
  return samples;
}

// The longest stretch of frames that are silent in both channels.
int longest_silence(const std::vector<short>& stereo) {
  int longest = 0, current = 0;
  for (size_t i = 0; i + 1 < stereo.size(); i += 2) {
    current = stereo[i] == 0 && stereo[i + 1] == 0 ? current + 1 : 0;
    longest = std::max(longest, current);
  }
  return longest;
}

TEST(EveryFrame, AWavAroundTheBlockGridIsTheExactProcessingOfItsPaddedSound) {
  const int lengths[] = {3 * kHalfBlockFrames, 3 * kHalfBlockFrames + 1,
                         3 * kHalfBlockFrames - 1, 5000, 1};
  for (const int frames : lengths) {
    SCOPED_TRACE(frames);
    ScratchFolder folder;
    const std::vector<short> input = steady_tone(frames);
    ASSERT_TRUE(write_file(folder / "in.wav", canonical_wav(input)));
    ASSERT_TRUE(write_file(folder / "padded.raw", padded_intermediate(input)));
    const RunWithErrors exact = run_zelmar_with_errors(folder, {"padded.raw", "exact.raw"});
    const RunWithErrors whole =
        run_zelmar_with_errors(folder, {"in.wav", "out.wav", "--every-frame"});
    ASSERT_EQ(exact.program.exit_status, 0) << exact.program.standard_output;
    ASSERT_EQ(whole.program.exit_status, 0) << whole.standard_error;
    EXPECT_EQ(whole.standard_error, "wrote out.wav (WAV, 44100 Hz, 2 channels, 16-bit)\n");

    const ReadBack back = read_sound(folder / "out.wav");
    ASSERT_TRUE(back.opened);
    EXPECT_EQ(back.info.format, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_EQ(back.samples.size(), input.size());
    const std::string exact_bytes = read_file(folder / "exact.raw").value_or("");
    ASSERT_GE(exact_bytes.size(), 32768 + input.size() * 2);
    EXPECT_EQ(std::memcmp(back.samples.data(), exact_bytes.data() + 32768, input.size() * 2), 0);
    // Processed from the first frame to the last: the default makeup gain changes every frame.
    EXPECT_NE(back.samples.front(), input.front());
    EXPECT_NE(back.samples.back(), input.back());
    EXPECT_LT(longest_silence(back.samples), 2);
  }
}

TEST(EveryFrame, ARawOutputStaysHeaderlessAndOtherRunsAreUnchanged) {
  ScratchFolder folder;
  const std::vector<short> input = steady_tone(2 * kHalfBlockFrames + 123);
  ASSERT_TRUE(write_file(folder / "in.wav", canonical_wav(input)));
  const RunWithErrors to_raw =
      run_zelmar_with_errors(folder, {"in.wav", "out.raw", "--every-frame"});
  const RunWithErrors to_wav =
      run_zelmar_with_errors(folder, {"in.wav", "--every-frame", "out.wav"});
  ASSERT_EQ(to_raw.program.exit_status, 0) << to_raw.standard_error;
  ASSERT_EQ(to_wav.program.exit_status, 0) << to_wav.standard_error;
  const std::string raw = read_file(folder / "out.raw").value_or("");
  ASSERT_EQ(raw.size(), input.size() * 2);
  EXPECT_EQ(std::memcmp(read_sound(folder / "out.wav").samples.data(), raw.data(), raw.size()), 0);
  // The option changes nothing for converted inputs or runs with a loudness stage, which are
  // processed whole already.
  ASSERT_TRUE(write_sound(folder / "in.flac", tone(44100, 2, 1.0, 440), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"in.flac", "OUT.flac"},
        std::vector<std::string>{"in.wav", "OUT.wav", "--loudness", "-20"}}) {
    SCOPED_TRACE(arguments[1]);
    const std::string name = arguments[1];
    std::vector<std::string> with = arguments;
    with[1] = "with-" + name;
    with.push_back("--every-frame");
    std::vector<std::string> without = arguments;
    without[1] = "without-" + name;
    ASSERT_EQ(run_zelmar_with_errors(folder, with).program.exit_status, 0);
    ASSERT_EQ(run_zelmar_with_errors(folder, without).program.exit_status, 0);
    EXPECT_EQ(read_file(folder / ("with-" + name)), read_file(folder / ("without-" + name)));
  }
}

}  // namespace
