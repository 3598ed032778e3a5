// --threads: the windows shared out among threads give the bytes, console text and exit status of
// the run on one thread, on short and odd-length inputs run many times over (so that threads meet
// in many orders), when the output fails mid-run, and with bad counts refused.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "whole_program.h"

namespace {

using namespace whole_program;

constexpr size_t kHalfBlockBytes = 32768;
constexpr int kRepeats = 8;

struct ThreadedRun {
  std::string output;
  std::string console;
  int exit_status;
};

ThreadedRun run_with_threads(const ScratchFolder& folder, const std::vector<std::string>& settings,
                     const std::string& threads, int64_t file_size_limit = -1) {
  std::error_code ignored;
  fs::remove(folder / "out.raw", ignored);
  const ProgramRun run = run_zelmar(
      folder, joined({"in.raw", "out.raw", "--threads", threads}, settings), file_size_limit);
  EXPECT_FALSE(run.timed_out) << "a run on " << threads << " threads hung";
  return {read_file(folder / "out.raw").value_or("(no output)"), run.standard_output,
          run.exit_status};
}

struct StressCase {
  const char* input;
  size_t bytes;
};

const StressCase kStressInputs[] = {
    {"one frame", 4},
    {"one half block", kHalfBlockBytes},
    {"one half block and a byte", kHalfBlockBytes + 1},
    {"one half block and a frame", kHalfBlockBytes + 4},
    {"three half blocks and two bytes", 3 * kHalfBlockBytes + 2},
    {"seven half blocks and six bytes", 7 * kHalfBlockBytes + 6},
};

const std::vector<std::string> kStressSettings[] = {
    {},                                                                   // defaults
    {"ZedeRU"},                                                           // the survey too
    {"35", "40", "20", "20", "35", "60", "80", "80", "50", "0", "1"},     // weighted curve
    {"ADVANCED", "35", "40", "5", "0", "90", "100", "5", "0", "90", "100", "0", "0", "100"},
};

// Many runs on two and three threads against one run on one: any order the threads meet in gives
// the same bytes. Checked on every code level (ZELMAR_SIMD) by the CI script.
TEST(ThreadsStress, ShortAndOddInputsGiveTheOneThreadBytesEveryTime) {
  for (const StressCase& input : kStressInputs) {
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(input.bytes, 7)));
    for (const std::vector<std::string>& settings : kStressSettings) {
      const ThreadedRun want = run_with_threads(folder, settings, "1");
      ASSERT_EQ(want.exit_status, 0) << input.input;
      ASSERT_EQ(want.output.size(), input.bytes) << input.input;
      for (int repeat = 0; repeat < kRepeats; ++repeat) {
        const std::string threads = repeat % 4 == 3 ? "3" : "2";
        const ThreadedRun got = run_with_threads(folder, settings, threads);
        const std::string where = std::string(input.input) + ", settings " +
                                  (settings.empty() ? "default" : settings[0]) + ", " + threads +
                                  " threads, run " + std::to_string(repeat);
        ASSERT_EQ(got.exit_status, 0) << where;
        ASSERT_EQ(got.console, want.console) << where;
        ASSERT_TRUE(got.output == want.output) << where << ": output bytes differ";
      }
    }
  }
}

// An output that cannot grow past a limit fails mid-run: every thread count ends with the write
// failure's code and the console text of the run on one thread, and no thread is left running
// (the program has exited).
TEST(Threads, OutputFailingMidRunEndsEveryThreadCountAlike) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(12 * kHalfBlockBytes + 8, 3)));
  for (const std::vector<std::string>& settings : {std::vector<std::string>{},
                                                   std::vector<std::string>{"ZedeRU"}}) {
    const ThreadedRun want = run_with_threads(folder, settings, "1", 5 * kHalfBlockBytes);
    ASSERT_EQ(want.exit_status, 253);
    ASSERT_NE(want.console.find("Error writing to output file"), std::string::npos);
    for (const char* threads : {"2", "4"}) {
      for (int repeat = 0; repeat < 3; ++repeat) {
        const ThreadedRun got = run_with_threads(folder, settings, threads, 5 * kHalfBlockBytes);
        EXPECT_EQ(got.exit_status, 253) << threads << " threads";
        EXPECT_EQ(got.console, want.console) << threads << " threads";
        EXPECT_TRUE(got.output == want.output) << threads << " threads: what was written differs";
      }
    }
  }
}

// A file whose reads fail: the survey and the block loop end with the read failure's code and the
// console text of one thread. Two such files: any file with every read failing (EIO, injected),
// and, for root, a write-only control file that root may open for reading.
TEST(Threads, AFailingReadEndsEveryThreadCountAlike) {
  struct Source {
    std::string input;
    std::string faults;
  };
  std::vector<Source> sources;
#ifndef ZELMAR_SANITIZER_BUILD
  // A sanitized program's loader reads the sanitizer's runtime through a descriptor that
  // read-eio fails.
  if (can_inject_faults()) sources.push_back({"in.raw", "read-eio"});
#endif
  const std::string control_file = "/proc/self/clear_refs";
  if (running_as_root() && fs::exists(control_file)) sources.push_back({control_file, ""});
  if (sources.empty()) GTEST_SKIP() << "no file whose reads fail here";
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(4 * kHalfBlockBytes, 5)));
  for (const Source& source : sources) {
    SCOPED_TRACE(source.input);
    const ScopedFaults injected(source.faults);
    for (const std::vector<std::string>& settings : {std::vector<std::string>{},
                                                     std::vector<std::string>{"ZedeRU"}}) {
      const auto run = [&](const std::string& threads) {
        return run_zelmar(folder, joined({source.input, "out.raw", "--threads", threads}, settings));
      };
      const ProgramRun want = run("1");
      ASSERT_EQ(want.exit_status, 255);
      ASSERT_TRUE(want.standard_output.ends_with("Error reading input file\n"));
      for (const char* threads : {"2", "4"}) {
        const ProgramRun got = run(threads);
        EXPECT_EQ(got.exit_status, 255) << threads << " threads";
        EXPECT_EQ(got.standard_output, want.standard_output) << threads << " threads";
      }
    }
  }
}

TEST(Threads, TheOptionStandsAnywhere) {
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(4 * kHalfBlockBytes, 5)));
  const ThreadedRun want = run_with_threads(folder, {"50", "40"}, "1");
  ASSERT_EQ(want.exit_status, 0);
  const ProgramRun first = run_zelmar(folder, {"--threads", "2", "in.raw", "front.raw", "50", "40"});
  const ProgramRun middle = run_zelmar(folder, {"in.raw", "middle.raw", "50", "--threads", "2", "40"});
  for (const auto& [run, name] : {std::pair{first, "front.raw"}, std::pair{middle, "middle.raw"}}) {
    EXPECT_EQ(run.exit_status, 0) << name;
    EXPECT_EQ(run.standard_output, want.console) << name;
    EXPECT_TRUE(read_file(folder / name) == want.output) << name;
  }
}

TEST(Threads, BadCountsAreRefusedWithOneLine) {
  const std::vector<std::vector<std::string>> cases = {
      {"in.raw", "out.raw", "--threads"},
      {"in.raw", "out.raw", "--threads", "0"},
      {"in.raw", "out.raw", "--threads", "65"},
      {"in.raw", "out.raw", "--threads", "-2"},
      {"in.raw", "out.raw", "--threads", "two"},
      {"in.raw", "out.raw", "--threads", "2x"},
      {"in.raw", "out.raw", "--threads", "2", "--threads", "2"},
  };
  ScratchFolder folder;
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(kHalfBlockBytes, 5)));
  for (const std::vector<std::string>& arguments : cases) {
    const RunWithErrors run = run_zelmar_with_errors(folder, arguments);
    const std::string shown = arguments.back();
    EXPECT_EQ(run.program.exit_status, 253) << shown;
    EXPECT_EQ(run.program.standard_output, "") << shown;
    EXPECT_NE(run.standard_error.find("--threads"), std::string::npos) << shown;
    EXPECT_EQ(std::count(run.standard_error.begin(), run.standard_error.end(), '\n'), 1) << shown;
    EXPECT_FALSE(fs::exists(folder / "out.raw")) << shown;
  }
}

}  // namespace
