// SIGTERM, SIGINT and SIGHUP in the middle of a run, on every way a run goes (one thread or
// several, the exact path, the converted path with its encoder working beside the processing, the
// loudness stage): the program ends by the signal, with no output put in place and nothing left
// in $TMPDIR.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "whole_program.h"

namespace {

using namespace whole_program;

// Every stop signal on every way a run goes, with temporary files made with O_TMPFILE and, on a
// file system without it (the call refused as such a file system refuses it), with named files.
TEST(Interrupted, StopSignalsEndTheRunWithNothingLeftBehind) {
  ScratchFolder folder;
  ScratchFolder temporary;
  // 1000 half blocks: far more progress lines than the one-page console pipe holds, so the signal
  // reaches a program that is still working (run_program.h).
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(1000 * 32768, 5)));
  const std::vector<std::string> before = folder_listing(folder.path());
  const struct {
    const char* what;
    std::vector<std::string> arguments;
    int signal_number;
  } cases[] = {
      {"exact path, one thread", {"in.raw", "out.raw", "--threads", "1"}, SIGTERM},
      {"exact path, two threads, equalizer on", {"in.raw", "out.raw", "ZedeRU", "--threads", "2"},
       SIGTERM},
      {"exact path, interrupted from the keyboard", {"in.raw", "out.raw"}, SIGINT},
      {"exact path, terminal hung up", {"in.raw", "out.raw", "ZedeRU"}, SIGHUP},
#ifdef ZELMAR_WITH_COMPANIONS  // the codec helper is built beside the program
      {"converted, encoder beside the processing", {"in.raw", "out.flac", "--threads", "2"},
       SIGTERM},
      {"converted, equalizer on", {"in.raw", "out.flac", "ZedeRU", "--threads", "1"}, SIGTERM},
      {"converted, interrupted from the keyboard", {"in.raw", "out.flac"}, SIGINT},
      {"converted, terminal hung up", {"in.raw", "out.flac"}, SIGHUP},
      {"loudness target", {"in.raw", "out.wav", "--loudness", "-16"}, SIGTERM},
      {"loudness target, terminal hung up", {"in.raw", "out.wav", "--loudness", "-16"}, SIGHUP},
#endif
  };
  std::vector<std::string> fault_lists = {""};
  if (can_inject_faults()) fault_lists.push_back("no-tmpfile");
  const ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
  for (const std::string& faults : fault_lists) {
    const ScopedFaults injected(faults);
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.what) + (faults.empty() ? "" : ", " + faults));
      ProgramStreams streams;
      streams.signal_when_shown = "block ";
      streams.signal_number = c.signal_number;
      const RunWithErrors run = run_zelmar_with_streams(folder, c.arguments, streams);
      EXPECT_FALSE(run.program.timed_out);
      EXPECT_EQ(run.program.killed_by_signal, c.signal_number) << run.standard_error;
      EXPECT_EQ(folder_listing(folder.path()), before) << "an output or a temporary file was left";
      EXPECT_TRUE(folder_listing(temporary.path()).empty()) << "a temporary file was left";
    }
  }
}

}  // namespace
