// "-" for standard input and standard output, as a shell pipeline uses the program: the sound on
// a pipe is byte for byte the file run's output, the console text moves to standard error
// unchanged, a reader that goes away ends the run with the write-failure code and leaves no
// temporary file, and --output-format is checked like any other word of the command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "reference_cases.h"
#include "sha256.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

constexpr int kInputFailed = 255;
constexpr int kWriteFailed = 253;
constexpr int kUsage = 253;

// `text` without its lines that hold `part`.
std::string without_lines_holding(const std::string& text, const std::string& part) {
  std::string kept;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(start, end - start);
    if (line.find(part) == std::string::npos) kept += line;
    start = end;
  }
  return kept;
}

// The reference cases that leave an output file behind.
std::vector<ReferenceCase> cases_with_output() {
  std::vector<ReferenceCase> kept;
  for (const ReferenceCase& c : load_reference_cases()) {
    if (!c.table_error.empty() || (c.output != "-" && c.input != "-")) kept.push_back(c);
  }
  return kept;
}

class ReferenceRunThroughPipes : public testing::TestWithParam<ReferenceCase> {};

// The recorded run with its input fed through a pipe and its output read from one: the same
// output bytes and exit status, and the recorded console text on standard error (without the
// "saving file as" line of a run that names no output: here the output is named "-").
TEST_P(ReferenceRunThroughPipes, GivesTheRecordedOutputAndConsoleText) {
  const ReferenceCase& c = GetParam();
  ASSERT_TRUE(c.table_error.empty()) << c.table_error;
  ASSERT_GE(c.arguments.size(), 1u);
  ASSERT_EQ(c.arguments[0], c.input);
  const std::optional<std::string> input = read_file(reference_case_folder() / "inputs" / c.input);
  ASSERT_TRUE(input) << "cannot read input " << c.input;
  const std::optional<std::string> recorded =
      read_file(reference_case_folder() / "expected" / (c.id + ".stdout"));
  ASSERT_TRUE(recorded) << "no expected/" << c.id << ".stdout";

  std::vector<std::string> arguments = c.arguments;
  arguments[0] = "-";
  if (arguments.size() == 1) arguments.push_back("-");
  arguments[1] = "-";
  ScratchFolder folder;
  ProgramStreams streams;
  streams.input_bytes = *input;
  const RunWithErrors run = run_zelmar_with_streams(folder, arguments, streams);
  ASSERT_TRUE(run.program.start_error.empty()) << run.program.start_error;

  EXPECT_EQ(run.program.exit_status, c.exit_status);
  EXPECT_EQ(std::to_string(run.program.standard_output.size()), c.bytes);
  EXPECT_EQ(sha256_hex(run.program.standard_output), c.sha256);
  const std::string want = without_lines_holding(*recorded, "saving file as");
  if (run.standard_error != want) {
    ADD_FAILURE() << "console text on standard error: "
                  << describe_stdout_difference(want, run.standard_error);
  }
  EXPECT_TRUE(folder_listing(folder.path()).empty()) << "the run left a file behind";
}

INSTANTIATE_TEST_SUITE_P(Recorded, ReferenceRunThroughPipes, testing::ValuesIn(cases_with_output()),
                         reference_case_name);

// Standard input that is a regular file (`< in.wav`) is read in place, and one end on a pipe with
// the other a file gives the file run's output too.
TEST(Pipes, EitherEndAloneGivesTheFileRunsOutput) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.wav", read_file(reference_case_folder() / "inputs" / "mix.wav")
                                                .value_or("")));
  const RunWithErrors file_run = run_zelmar_with_errors(folder, {"in.wav", "file.wav", "ZedeRU"});
  ASSERT_EQ(file_run.program.exit_status, 0);
  const std::string want = read_file(folder / "file.wav").value_or("");
  ASSERT_FALSE(want.empty());

  ProgramStreams from_file;
  from_file.input_file = (folder / "in.wav").string();
  ProgramStreams from_pipe;
  from_pipe.input_bytes = read_file(folder / "in.wav");
  struct Case {
    const char* what;
    std::vector<std::string> arguments;
    ProgramStreams streams;
    const char* output;  // the file the sound goes to, or nullptr for standard output
  };
  const Case cases[] = {
      {"pipe in, file out", {"-", "piped.wav", "ZedeRU"}, from_pipe, "piped.wav"},
      {"regular file in, file out", {"-", "redirected.wav", "ZedeRU"}, from_file, "redirected.wav"},
      {"file in, pipe out", {"in.wav", "-", "ZedeRU"}, {}, nullptr},
      {"regular file in, pipe out", {"-", "-", "ZedeRU"}, from_file, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const RunWithErrors run = run_zelmar_with_streams(folder, c.arguments, c.streams);
    EXPECT_EQ(run.program.exit_status, 0) << run.standard_error;
    if (c.output == nullptr) {
      EXPECT_TRUE(run.program.standard_output == want);
      EXPECT_EQ(run.standard_error, file_run.program.standard_output);
    } else {
      EXPECT_TRUE(read_file(folder / c.output) == want);
      EXPECT_EQ(run.program.standard_output, file_run.program.standard_output);
      EXPECT_EQ(run.standard_error, "");
    }
  }
}

// `zelmar2 in - | head -c 1000`: the reader takes 1000 bytes and goes away; the program ends with
// the write-failure code (not by SIGPIPE), says nothing about it, and leaves nothing in $TMPDIR.
// The input is far larger than a pipe holds, so the failed write does not depend on timing.
TEST(Pipes, ReaderThatGoesAwayEndsTheRunQuietlyWithNothingLeft) {
  ScratchFolder folder;
  ScratchFolder temporary;
  const std::string input = sound_bytes(4 << 20, 7);
  ASSERT_TRUE(write_file(folder / "in.raw", input));
  const RunWithErrors whole = run_zelmar_with_errors(folder, {"in.raw", "whole.raw"});
  ASSERT_EQ(whole.program.exit_status, 0);
  const std::string want = read_file(folder / "whole.raw").value_or("");

  ProgramStreams from_file;
  from_file.output_bytes_wanted = 1000;
  ProgramStreams from_pipe = from_file;
  from_pipe.input_bytes = input;
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    ProgramStreams streams;
    bool default_settings;  // the console text is the whole run's
  } cases[] = {
      {"file in", {"in.raw", "-"}, from_file, true},
      {"pipe in", {"-", "-"}, from_pipe, true},
      {"pipe in, equalizer on", {"-", "-", "ZedeRU"}, from_pipe, false},
  };
  const ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
  // The spooled files made with O_TMPFILE and, where it is refused, as named files.
  std::vector<std::string> fault_lists = {""};
  if (can_inject_faults()) fault_lists.push_back("no-tmpfile");
  for (const std::string& faults : fault_lists) {
    const ScopedFaults injected(faults);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (faults.empty() ? "" : ", " + faults));
      const RunWithErrors run = run_zelmar_with_streams(folder, c.arguments, c.streams);
      EXPECT_EQ(run.program.killed_by_signal, 0);
      EXPECT_EQ(run.program.exit_status, kWriteFailed);
      ASSERT_EQ(run.program.standard_output.size(), 1000u);
      // The console text is a complete run's, with no line about the failed write.
      if (c.default_settings) {
        EXPECT_EQ(run.program.standard_output, want.substr(0, 1000));
        EXPECT_EQ(run.standard_error, whole.program.standard_output);
      }
      EXPECT_EQ(run.standard_error.find("rror"), std::string::npos) << run.standard_error;
      EXPECT_TRUE(folder_listing(temporary.path()).empty());
    }
  }
}

// A stream that ends early is a file cut short; a closed or unreadable standard input fails as an
// input; --output-format is refused like a bad word of the command line, before any output.
TEST(Pipes, BadStreamsAndFormatWordsFailWithTheirCode) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(100000, 3)));
  ProgramStreams empty_pipe;
  empty_pipe.input_bytes = "";
  ProgramStreams folder_as_input;
  folder_as_input.input_file = folder.path().string();
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    ProgramStreams streams;
    int exit_status;
    const char* standard_error;  // the line on standard error, or nullptr when not checked
  } cases[] = {
      {"a folder as standard input", {"-", "-"}, folder_as_input, kInputFailed, nullptr},
      {"format word missing", {"in.raw", "-", "--output-format"}, {}, kUsage,
       "--output-format needs a format: one of wav, flac, mp3, ogg (Vorbis), opus, m4a, alac, aiff, "
       "caf, w64, rf64, au, raw\n"},
      {"format named twice", {"--output-format", "wav", "in.raw", "-", "--output-format", "raw"},
       {}, kUsage, "--output-format is given twice\n"},
      {"a format that cannot be written", {"in.raw", "-", "--output-format", "aac"}, {}, kUsage,
       "--output-format 'aac' is no format that can be written; use one of: wav, flac, mp3, ogg "
       "(Vorbis), opus, m4a, alac, aiff, caf, w64, rf64, au, raw\n"},
      {"a name, not a format", {"in.raw", "-", "--output-format", "out.flac"}, {}, kUsage, nullptr},
      {"no format at all", {"in.raw", "-", "--output-format", "xyz"}, {}, kUsage, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunWithErrors run = run_zelmar_with_streams(folder, c.arguments, c.streams);
    EXPECT_EQ(run.program.exit_status, c.exit_status) << run.standard_error;
    EXPECT_EQ(run.program.standard_output, "");
    if (c.standard_error != nullptr) EXPECT_EQ(run.standard_error, c.standard_error);
    if (c.exit_status == kInputFailed) {
      EXPECT_TRUE(run.standard_error.ends_with("Error reading input file\n")) << run.standard_error;
    }
    EXPECT_EQ(folder_listing(folder.path()), std::vector<std::string>{"in.raw"});
  }
  // An empty stream is an empty input, processed as an empty file is.
  const RunWithErrors empty = run_zelmar_with_streams(folder, {"-", "-"}, empty_pipe);
  EXPECT_EQ(empty.program.exit_status, 0);
  EXPECT_EQ(empty.program.standard_output, "");
}

// --output-format stands anywhere and decides over the name; in.raw as raw and as WAV is the exact
// output either way.
TEST(Pipes, OutputFormatWordStandsAnywhere) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(100000, 5)));
  const RunWithErrors plain = run_zelmar_with_errors(folder, {"in.raw", "plain.raw", "50", "40"});
  ASSERT_EQ(plain.program.exit_status, 0);
  const std::string want = read_file(folder / "plain.raw").value_or("");
  for (const std::vector<std::string>& arguments :
       {std::vector<std::string>{"--output-format", "raw", "in.raw", "-", "50", "40"},
        std::vector<std::string>{"in.raw", "--output-format", ".WAV", "-", "50", "40"},
        std::vector<std::string>{"in.raw", "-", "50", "40", "--output-format", "pcm"}}) {
    SCOPED_TRACE(testing::PrintToString(arguments));
    const RunWithErrors run = run_zelmar_with_streams(folder, arguments, {});
    EXPECT_EQ(run.program.exit_status, 0);
    EXPECT_TRUE(run.program.standard_output == want);
    EXPECT_EQ(run.standard_error, plain.program.standard_output);
  }
}

}  // namespace
