// Runs the whole program on every recorded case in data/conformance/cases.tsv and compares its
// console text, exit status and output file (length and SHA-256) with the recording.
// ZELMAR_BINARY_OVERRIDE, when set, names the program to run instead of the built one.

#include "reference_cases.h"
#include "run_program.h"
#include "sha256.h"
#include "whole_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
using whole_program::read_file;

// The recorded output files themselves are too large for the repository; when the shared
// reference folder sits beside the source tree they locate the first differing byte.
const fs::path kRecordedOutputFolder =
    (fs::path(ZELMAR_TEST_DATA) / ".." / ".." / ".." / "shared" / "conformance" / "expected")
        .lexically_normal();

// Left and right 16-bit little-endian samples of the frame that holds byte `offset`, if whole.
std::string frame_samples(const std::string& data, size_t offset) {
  size_t start = offset / 4 * 4;
  if (start + 4 > data.size()) return "(incomplete frame)";
  auto sample = [&](size_t at) {
    return int16_t(uint16_t(uint8_t(data[at])) | uint16_t(uint8_t(data[at + 1])) << 8);
  };
  return "(" + std::to_string(sample(start)) + ", " + std::to_string(sample(start + 2)) + ")";
}

// Where an output file departs from the recorded one, when that recording is at hand.
std::string locate_output_difference(const std::string& id, const std::string& got) {
  fs::path recorded_path = kRecordedOutputFolder / (id + ".out");
  std::optional<std::string> want = read_file(recorded_path);
  if (!want) return "";
  size_t offset = first_difference(*want, got);
  if (offset == want->size() && offset == got.size()) return "";
  std::ostringstream out;
  out << "\nfirst differing byte at offset " << offset << " (frame " << offset / 4 << ")";
  if (offset < want->size() && offset < got.size()) {
    out << ": frame samples want " << frame_samples(*want, offset) << ", got "
        << frame_samples(got, offset);
  }
  out << "; compared with " << recorded_path.string();
  return out.str();
}

void expect_output_file(const ReferenceCase& c, const fs::path& path) {
  std::optional<std::string> data = read_file(path);
  if (!data) {
    ADD_FAILURE() << "the run left no output file " << c.output;
    return;
  }
  if (c.bytes != "-" && std::to_string(data->size()) != c.bytes) {
    ADD_FAILURE() << "output file " << c.output << " has " << data->size() << " bytes, want " << c.bytes;
  }
  if (c.sha256 != "-") {
    std::string hash = sha256_hex(*data);
    if (hash != c.sha256) {
      ADD_FAILURE() << "SHA-256 of output file " << c.output << " is " << hash << ", want "
                    << c.sha256 << locate_output_difference(c.id, *data);
    }
  }
}

// Runs the case with `extra_arguments` after its own and checks its console text, exit status and
// output file against the recording.
void check_reference_case(const ReferenceCase& c, const std::vector<std::string>& extra_arguments) {
  ASSERT_TRUE(c.table_error.empty()) << c.table_error;

  whole_program::ScratchFolder work;
  ASSERT_FALSE(work.path().empty()) << "cannot make a temporary working folder";
  if (c.input != "-") {
    std::error_code error;
    fs::copy_file(reference_case_folder() / "inputs" / c.input, work / c.input, error);
    ASSERT_FALSE(error) << "cannot copy input " << c.input << ": " << error.message();
  }
  std::optional<std::string> want_stdout = read_file(reference_case_folder() / "expected" / (c.id + ".stdout"));
  ASSERT_TRUE(want_stdout) << "no expected/" << c.id << ".stdout";

  ProgramRun run = run_program(whole_program::program_under_test(),
                               whole_program::joined(c.arguments, extra_arguments),
                               work.path().string());
  ASSERT_TRUE(run.start_error.empty()) << run.start_error;

  if (run.standard_output != *want_stdout) {
    ADD_FAILURE() << describe_stdout_difference(*want_stdout, run.standard_output);
  }
  if (run.exit_status != c.exit_status) {
    ADD_FAILURE() << "exit status " << run.exit_status << ", want " << c.exit_status
                  << (run.killed_by_signal ? " (killed by signal " + std::to_string(run.killed_by_signal) + ")"
                                           : "");
  }
  if (c.output != "-") expect_output_file(c, work / c.output);
}

class ReferenceRun : public testing::TestWithParam<ReferenceCase> {};

TEST_P(ReferenceRun, MatchesRecording) { check_reference_case(GetParam(), {}); }

INSTANTIATE_TEST_SUITE_P(Recorded, ReferenceRun, testing::ValuesIn(load_reference_cases()), reference_case_name);

// The same cases on one, two and four threads: the windows shared out among threads give the
// same bytes and console text as one thread, whatever the count.
class ReferenceRunOnThreads
    : public testing::TestWithParam<std::tuple<ReferenceCase, int>> {};

TEST_P(ReferenceRunOnThreads, MatchesRecording) {
  const auto& [c, threads] = GetParam();
  check_reference_case(c, {"--threads", std::to_string(threads)});
}

std::string threads_case_name(const testing::TestParamInfo<std::tuple<ReferenceCase, int>>& info) {
  const testing::TestParamInfo<ReferenceCase> case_info(std::get<0>(info.param), info.index);
  return reference_case_name(case_info) + "_threads" + std::to_string(std::get<1>(info.param));
}

INSTANTIATE_TEST_SUITE_P(RecordedThreads, ReferenceRunOnThreads,
                         testing::Combine(testing::ValuesIn(load_reference_cases()),
                                          testing::Values(1, 2, 4)),
                         threads_case_name);

}  // namespace
