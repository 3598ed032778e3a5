// ZELMAR_SIMD and --threads as a user sets them: every code level the build and the CPU have, every
// thread count and the same command again give the same console text and output bytes, on the
// exact path and (where the companions are built) the float path, its dither included; a level
// name that is not available is reported once on standard error and changes nothing else.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "simd/dispatch.h"
#include "whole_program.h"
#ifdef ZELMAR_WITH_COMPANIONS
#include <sndfile.h>

#include "sound_files.h"
#endif

namespace {

using namespace whole_program;

struct LevelRun {
  ProgramRun program;
  std::string standard_error;
  std::string output;
};

// Runs the program in `folder` with `arguments` (the input's and the output's names first) and
// ZELMAR_SIMD set to `level` (unset when empty). The output is removed first, so that a run that
// writes nothing reads as no output.
LevelRun run_with_level(const ScratchFolder& folder, const std::vector<std::string>& arguments,
                        const std::string& level = "") {
  fs::remove(folder / arguments[1]);
  if (level.empty()) {
    unsetenv("ZELMAR_SIMD");
  } else {
    setenv("ZELMAR_SIMD", level.c_str(), 1);
  }
  RunWithErrors run = run_zelmar_with_errors(folder, arguments);
  unsetenv("ZELMAR_SIMD");
  return {run.program, run.standard_error, read_file(folder / arguments[1]).value_or("")};
}

void expect_same_run(const LevelRun& run, const LevelRun& fastest, const std::string& what) {
  EXPECT_EQ(run.program.exit_status, 0) << what << ": " << run.standard_error;
  EXPECT_EQ(run.standard_error, fastest.standard_error) << what;
  EXPECT_EQ(run.program.standard_output, fastest.program.standard_output) << what;
  EXPECT_TRUE(run.output == fastest.output) << what << ": the output differs";
}

#ifdef ZELMAR_WITH_COMPANIONS
// Loud noise bursts (the compressors and the limiters at work), 2 s of them at 48 kHz on the 24-bit
// grid: in.wav (24-bit), float.wav, and exact.wav, the same samples as a 16-bit 44.1 kHz WAV.
void write_noise_bursts(const ScratchFolder& folder) {
  std::vector<double> samples;
  uint32_t state = 7;
  for (int i = 0; i < 2 * 48000 * 2; ++i) {
    state = state * 1664525u + 1013904223u;
    const double noise = static_cast<double>(state >> 8) / 8388608.0 - 1.0;
    samples.push_back(std::round(((i / 20000) % 2 == 0 ? 0.9 : 0.01) * noise * 8388608.0) /
                      8388608.0);
  }
  ASSERT_TRUE(write_stereo(folder / "in.wav", samples, 48000, false));
  ASSERT_TRUE(write_stereo(folder / "float.wav", samples, 48000, true));
  Sound exact{44100, 2, std::vector<float>(samples.begin(), samples.end())};
  ASSERT_TRUE(write_sound(folder / "exact.wav", exact, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
}
#endif

TEST(CodeLevels, EveryLevelThreadCountAndRepeatGivesTheSameRun) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(5 * 32768 + 100)));
  const std::vector<std::string> weighted = {"35", "40", "20", "20", "35", "60",
                                             "40", "60", "50", "10", "1"};
  // The preset runs the survey and the planned block processor; the weighted curve adds the
  // closing pass; the float path's 24-bit and float files go through the defaults, the preset
  // and the weighted curve, and a 16-bit WAV through the loudness stage into a dithered file.
  std::vector<std::vector<std::string>> runs = {{"in.raw", "out.raw", "ZedeRU"},
                                                joined({"in.raw", "out.raw"}, weighted)};
#ifdef ZELMAR_WITH_COMPANIONS
  write_noise_bursts(folder);
  runs.push_back({"in.wav", "out.wav"});
  runs.push_back({"float.wav", "out.wav", "ZedeRU"});
  runs.push_back(joined({"in.wav", "out.wav"}, weighted));
  runs.push_back({"exact.wav", "out.wav", "--loudness", "-16"});
#endif
  const std::string fastest_name = zelmar::simd_level_name(zelmar::simd_levels_available().back());
  for (const std::vector<std::string>& arguments : runs) {
    std::string command;
    for (const std::string& word : arguments) command += word + " ";
    SCOPED_TRACE(command);
    const LevelRun fastest = run_with_level(folder, arguments);
    ASSERT_EQ(fastest.program.exit_status, 0) << fastest.program.start_error << fastest.standard_error;
    ASSERT_FALSE(fastest.output.empty());
    if (arguments[0] == "in.raw") EXPECT_EQ(fastest.standard_error, "");
    expect_same_run(run_with_level(folder, arguments), fastest, "the same command again");
    for (const zelmar::SimdLevel level : zelmar::simd_levels_available()) {
      const std::string name = zelmar::simd_level_name(level);
      expect_same_run(run_with_level(folder, arguments, name), fastest, name);
    }
    for (const char* threads : {"1", "2", "3"}) {
      expect_same_run(run_with_level(folder, joined(arguments, {"--threads", threads})), fastest,
                      std::string(threads) + " threads");
    }
    const LevelRun unknown = run_with_level(folder, arguments, "sse9");
    EXPECT_EQ(unknown.program.exit_status, 0);
    // The one line of the warning, where the level is first chosen, and nothing else changed.
    const std::string warning =
        "ZELMAR_SIMD=sse9 is not available here; using " + fastest_name + "\n";
    std::string without_warning = unknown.standard_error;
    const size_t at = without_warning.find(warning);
    ASSERT_NE(at, std::string::npos) << unknown.standard_error;
    without_warning.erase(at, warning.size());
    EXPECT_EQ(without_warning, fastest.standard_error);
    EXPECT_EQ(unknown.program.standard_output, fastest.program.standard_output);
    EXPECT_TRUE(unknown.output == fastest.output) << "the output differs";
  }
}

}  // namespace
