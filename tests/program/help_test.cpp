// The requests a new user tries first: -h, --help and --version, each only as the first argument.

#include "run_program.h"
#include "whole_program.h"

#include <gtest/gtest.h>

#include "cli/options.h"
#include "zelmar/zelmar.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The usage text exactly as "?" prints it.
std::string usage_text() {
  return whole_program::read_file(fs::path(ZELMAR_TEST_DATA) / "conformance" / "expected" /
                                  "usage-q.stdout")
      .value_or("");
}

const std::string kBanner = "Torvane/ZedeRU (pre-release 12) by Quillet\n";
// The version the library and the packages carry, for bug reports.
const std::string kVersionLine = "zelmar2 " ZELMAR_VERSION "\n";

struct Case {
  std::vector<std::string> arguments;
  std::optional<std::string> standard_output;  // nothing: not checked
  int exit_status;
  bool output_continues = false;  // the standard output only begins with the text above
};

TEST(Help, HelpAndVersionAnswerWithExitZeroAndOnlyAsTheWholeFirstArgument) {
  const std::string usage = usage_text();
  ASSERT_FALSE(usage.empty());
  // Help is the usage text followed by a paragraph on the audio formats (only its start is
  // checked); "-?" stays the plain usage text.
  const std::string help = usage + "\nAudio formats: ";
  const Case cases[] = {
      {{"-h"}, help, 0, true},
      {{"--help"}, help, 0, true},
      {{"--help", "in.wav", "out.wav", "35"}, help, 0, true},
      // The banner, the version, then one line on the decoding sandbox (sandbox_test.cpp).
      {{"--version"}, kBanner + kVersionLine + "Decoding sandbox: ", 0, true},
      {{"--version", "in.wav"}, kBanner + kVersionLine + "Decoding sandbox: ", 0, true},
      {{"-?"}, usage, 253},  // still the usage error it always was
      // Anything else is an input file name as before (none of these exists: exit 255).
      {{"-hx"}, std::nullopt, 255},
      {{"--helpme"}, std::nullopt, 255},
      {{"-version"}, std::nullopt, 255},
      {{"in.wav", "--help"}, std::nullopt, 255},
  };
  // An empty folder of its own, where no stray in.wav can turn a refusal into a run.
  const whole_program::ScratchFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.arguments));
    const ProgramRun run = run_program(ZELMAR_BINARY, c.arguments, folder.path().string());
    ASSERT_TRUE(run.start_error.empty()) << run.start_error;
    EXPECT_EQ(run.exit_status, c.exit_status);
    if (!c.standard_output) continue;
    if (c.output_continues) {
      EXPECT_TRUE(run.standard_output.starts_with(*c.standard_output)) << run.standard_output;
    } else {
      EXPECT_EQ(run.standard_output, *c.standard_output);
    }
  }
}

// Help shows how to use the standard streams: "-" both ways, --output-format, and the two pipe
// recipes (ffmpeg in front for the formats the program cannot read, a player behind).
TEST(Help, HelpShowsThePipeRecipes) {
  const whole_program::ScratchFolder folder;
  const ProgramRun run = run_program(ZELMAR_BINARY, {"--help"}, folder.path().string());
  ASSERT_EQ(run.exit_status, 0);
  for (const char* part : {"\"-\" as the input reads standard input", "--output-format EXT",
                           "ffmpeg -i talk.m4a -f wav - | zelmar2 - talk.flac",
                           "zelmar2 song.flac - ZedeRU | ffplay"}) {
    EXPECT_NE(run.standard_output.find(part), std::string::npos) << part;
  }
}

}  // namespace

// --help lists every option of the command line's table, as the manual does (manual_options_test).
TEST(Help, HelpListsEveryOptionOfTheTable) {
  const whole_program::ScratchFolder folder;
  const ProgramRun run = run_program(ZELMAR_BINARY, {"--help"}, folder.path().string());
  ASSERT_EQ(run.exit_status, 0);
  for (const zelmar::OptionSpec& spec : zelmar::option_table()) {
    EXPECT_NE(run.standard_output.find(std::string("\n  ") + spec.name), std::string::npos)
        << spec.name;
  }
}
