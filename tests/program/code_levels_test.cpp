// ZELMAR_SIMD as a user sets it: every code level the build and the CPU have gives the same console
// text and output bytes, and a name that is not available is reported once on standard error and
// changes nothing else.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "simd/dispatch.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

struct LevelRun {
  ProgramRun program;
  std::string standard_error;
  std::string output;
};

// Runs the program in `folder` on in.raw with ZELMAR_SIMD set to `level` (unset when empty). The
// last run's out.raw is removed first, so that a run that writes nothing reads as no output.
LevelRun run_with_level(const ScratchFolder& folder, const std::string& level,
                        const std::vector<std::string>& settings) {
  fs::remove(folder / "out.raw");
  if (level.empty()) {
    unsetenv("ZELMAR_SIMD");
  } else {
    setenv("ZELMAR_SIMD", level.c_str(), 1);
  }
  RunWithErrors run = run_zelmar_with_errors(folder, joined({"in.raw", "out.raw"}, settings));
  unsetenv("ZELMAR_SIMD");
  return {run.program, run.standard_error, read_file(folder / "out.raw").value_or("")};
}

TEST(CodeLevels, EveryLevelGivesTheSameRunAndAnUnknownNameIsReportedOnce) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(5 * 32768 + 100)));
  // The preset runs the survey and the planned block processor; the weighted curve adds the
  // closing pass.
  const std::vector<std::string> settings_lists[] = {
      {"ZedeRU"}, {"35", "40", "20", "20", "35", "60", "40", "60", "50", "10", "1"}};
  for (const std::vector<std::string>& settings : settings_lists) {
    const LevelRun fastest = run_with_level(folder, "", settings);
    ASSERT_EQ(fastest.program.exit_status, 0) << fastest.program.start_error;
    ASSERT_FALSE(fastest.output.empty());
    EXPECT_EQ(fastest.standard_error, "");
    for (const zelmar::SimdLevel level : zelmar::simd_levels_available()) {
      const std::string name = zelmar::simd_level_name(level);
      const LevelRun run = run_with_level(folder, name, settings);
      EXPECT_EQ(run.program.exit_status, 0) << name;
      EXPECT_EQ(run.standard_error, "") << name;
      EXPECT_EQ(run.program.standard_output, fastest.program.standard_output) << name;
      EXPECT_TRUE(run.output == fastest.output) << name << ": the output differs";
    }
    const LevelRun unknown = run_with_level(folder, "sse9", settings);
    EXPECT_EQ(unknown.program.exit_status, 0);
    const std::string fastest_name =
        zelmar::simd_level_name(zelmar::simd_levels_available().back());
    EXPECT_EQ(unknown.standard_error,
              "ZELMAR_SIMD=sse9 is not available here; using " + fastest_name + "\n");
    EXPECT_EQ(unknown.program.standard_output, fastest.program.standard_output);
    EXPECT_TRUE(unknown.output == fastest.output) << "the output differs";
  }
}

}  // namespace
