// SIGTERM in the middle of a run, on every way a run goes (one thread or several, the exact path,
// the converted path with its encoder working beside the processing, the loudness stage): the
// program ends by the signal, with no output put in place and nothing left in $TMPDIR.

#include <gtest/gtest.h>

#include <csignal>
#include <string>
#include <vector>

#include "whole_program.h"

namespace {

using namespace whole_program;

TEST(Interrupted, SigtermEndsTheRunWithNothingLeftBehind) {
  ScratchFolder folder;
  ScratchFolder temporary;
  // 1000 half blocks: far more progress lines than the one-page console pipe holds, so the signal
  // reaches a program that is still working (run_program.h).
  ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(1000 * 32768, 5)));
  const std::vector<std::string> before = folder_listing(folder.path());
  const struct {
    const char* what;
    std::vector<std::string> arguments;
  } cases[] = {
      {"exact path, one thread", {"in.raw", "out.raw", "--threads", "1"}},
      {"exact path, two threads, equalizer on", {"in.raw", "out.raw", "ZedeRU", "--threads", "2"}},
#ifdef ZELMAR_WITH_COMPANIONS  // the codec helper is built beside the program
      {"converted, encoder beside the processing", {"in.raw", "out.flac", "--threads", "2"}},
      {"converted, equalizer on", {"in.raw", "out.flac", "ZedeRU", "--threads", "1"}},
      {"loudness target", {"in.raw", "out.wav", "--loudness", "-16"}},
#endif
  };
  ProgramStreams streams;
  streams.signal_when_shown = "block ";
  const ScopedEnvironment tmpdir("TMPDIR", temporary.path().string());
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const RunWithErrors run = run_zelmar_with_streams(folder, c.arguments, streams);
    EXPECT_FALSE(run.program.timed_out);
    EXPECT_EQ(run.program.killed_by_signal, SIGTERM) << run.standard_error;
    EXPECT_EQ(folder_listing(folder.path()), before) << "an output or a temporary file was left";
    EXPECT_TRUE(folder_listing(temporary.path()).empty()) << "a temporary file was left";
  }
}

}  // namespace
