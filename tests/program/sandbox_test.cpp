// The codec helper's sandbox: after entering it a process can work on its descriptors but cannot
// open files, make sockets, start programs or fork (each attempt kills it with SIGSYS); a helper
// the sandbox stops is one clean error line that leaves nothing behind; --version says what the
// helper finds. The attempts are made by a test-only program built from the same sandbox code
// (tests/sandbox/sandbox_probe.cpp). That every format still decodes and encodes inside the
// sandbox, byte for byte, is shown by the formats tests, which run the real helper.

#include <gtest/gtest.h>

#include "zelmar/zelmar.h"
#include <sndfile.h>

#include <csignal>
#include <string>
#include <vector>

#include "sound_files.h"
#include "whole_program.h"

namespace {

using namespace whole_program;

ProgramRun run_probe(const ScratchFolder& folder, const std::vector<std::string>& arguments) {
  ProgramLimits limits;
  limits.timeout_seconds = kHangSeconds;
  return run_program(ZELMAR_SANDBOX_PROBE, arguments, folder.path().string(), limits);
}

// How the probe is sandboxed here ("seccomp filter and Landlock ABI 7", "NONE ..."), with its
// line break.
std::string probe_state() {
  ScratchFolder folder;
  return run_probe(folder, {"state"}).standard_output;
}

bool filter_loads_here() { return probe_state().starts_with("seccomp filter"); }

enum class Outcome { done, refused, killed };

struct Attempt {
  const char* name;
  Outcome outcome;
  bool only_outside_sanitizer_builds;  // the sanitizers' runtimes need to open files for reading
};

TEST(Sandbox, ForbiddenAttemptsKillTheProcessWithSigsys) {
  if (!filter_loads_here()) GTEST_SKIP() << "no seccomp filter on this system: " << probe_state();
  const Attempt attempts[] = {
      {"write-inherited", Outcome::done, false},  // the descriptors it holds still work
      {"open-write", Outcome::killed, false},
      {"make-folder", Outcome::killed, false},
      {"socket", Outcome::killed, false},
      {"socket-pair", Outcome::killed, false},
      {"exec", Outcome::killed, false},
      {"fork", Outcome::killed, false},
      // libsndfile looks for resource forks by name: reading is refused, not punished.
      {"open-read", Outcome::refused, true},
  };
  for (const Attempt& a : attempts) {
    SCOPED_TRACE(a.name);
#ifdef ZELMAR_SANITIZER_BUILD
    if (a.only_outside_sanitizer_builds) continue;
#endif
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder / "existing", "secret"));
    const std::string path = (folder / (a.name == std::string("open-read") ? "existing" : "made")).string();
    const std::vector<std::string> before = folder_listing(folder.path());
    const ProgramRun run = run_probe(folder, {"try", a.name, path});
    ASSERT_TRUE(run.start_error.empty()) << run.start_error;
    switch (a.outcome) {
      case Outcome::done:
        EXPECT_EQ(run.exit_status, 0);
        EXPECT_EQ(run.standard_output, "done\n");
        break;
      case Outcome::refused:
        EXPECT_EQ(run.exit_status, 1);
        EXPECT_EQ(run.standard_output, "refused: Permission denied\n");
        break;
      case Outcome::killed:
        EXPECT_EQ(run.killed_by_signal, SIGSYS) << run.standard_output;
        EXPECT_EQ(run.standard_output, "");
        break;
    }
    EXPECT_EQ(folder_listing(folder.path()), before) << "the attempt made something";
  }
}

TEST(Sandbox, VersionSaysHowTheHelperIsSandboxedHere) {
  ScratchFolder folder;
  const ProgramRun run = run_zelmar(folder, {"--version"});
  ASSERT_EQ(run.exit_status, 0);
  EXPECT_EQ(run.standard_output,
            "Torvane/ZedeRU (pre-release 12) by Quillet\nzelmar2 " ZELMAR_VERSION
            "\nDecoding sandbox: " + probe_state());
}

// On a kernel without seccomp the helper still decodes, with one warning line, and --version
// says that decoding is not sandboxed.
TEST(Sandbox, WithoutSeccompTheHelperDecodesUnsandboxedAndSaysSo) {
  // Seccomp is hidden from the program by a seccomp filter of its own.
  if (!filter_loads_here()) GTEST_SKIP() << "no seccomp filter on this system: " << probe_state();
  ScratchFolder folder;
  ASSERT_TRUE(write_sound(folder / "in.flac", tone(44100, 2, 1.0, 440), SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
  testing::internal::CaptureStderr();
  const ProgramRun run = run_probe(folder, {"without-seccomp", ZELMAR_BINARY, "in.flac", "out.flac"});
  const std::string standard_error = testing::internal::GetCapturedStderr();
  EXPECT_EQ(run.exit_status, 0) << standard_error;
  const std::string warning =
      "warning: zelmar2-codec decodes without a sandbox: the kernel has no seccomp filters: ";
  EXPECT_TRUE(standard_error.starts_with(warning)) << standard_error;
  EXPECT_EQ(standard_error.find(warning, 1), std::string::npos) << "warned more than once";
  EXPECT_TRUE(read_sound(folder / "out.flac").opened);

  const ProgramRun version = run_probe(folder, {"without-seccomp", ZELMAR_BINARY, "--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_NE(version.standard_output.find(
                "\nDecoding sandbox: NONE on this system (the kernel has no seccomp filters: "),
            std::string::npos)
      << version.standard_output;
}

// A helper killed by SIGSYS: zelmar2 copied into a folder beside a stand-in helper (the probe)
// that tries a socket for every order.
struct StoppedCase {
  const char* behaviour;
  const char* input;
  const char* output;
  const char* error_line;
  int exit_status;
};

TEST(Sandbox, AHelperStoppedByTheSandboxIsOneErrorLineAndLeavesNothing) {
  if (!filter_loads_here()) GTEST_SKIP() << "no seccomp filter on this system: " << probe_state();
  const StoppedCase cases[] = {
      {"decoding", "in.flac", "out.flac",
       "Decoding 'in.flac' was stopped by the sandbox: the decoder tried a forbidden operation\n",
       255},
      {"encoding", "in.wav", "out.flac",
       "Encoding 'out.flac' was stopped by the sandbox: the encoder tried a forbidden operation\n",
       253},
  };
  ScratchFolder programs;
  fs::copy_file(ZELMAR_BINARY, programs / "zelmar2");
  fs::create_symlink(ZELMAR_SANDBOX_PROBE, programs / "zelmar2-codec");
  for (const StoppedCase& c : cases) {
    SCOPED_TRACE(c.behaviour);
    ScratchFolder folder;
    const Sound sound = tone(44100, 2, 1.0, 440);
    ASSERT_TRUE(write_sound(folder / "in.flac", sound, SF_FORMAT_FLAC | SF_FORMAT_PCM_16));
    ASSERT_TRUE(write_sound(folder / "in.wav", sound, SF_FORMAT_WAV | SF_FORMAT_PCM_16));
    const std::vector<std::string> before = folder_listing(folder.path());
    testing::internal::CaptureStderr();
    ProgramLimits limits;
    limits.timeout_seconds = kHangSeconds;
    const ProgramRun run = run_program((programs / "zelmar2").string(), {c.input, c.output},
                                       folder.path().string(), limits);
    const std::string standard_error = testing::internal::GetCapturedStderr();
    EXPECT_EQ(run.exit_status, c.exit_status);
    EXPECT_EQ(run.killed_by_signal, 0);
    EXPECT_EQ(standard_error, c.error_line);
    EXPECT_EQ(folder_listing(folder.path()), before) << "a file was left behind";
  }
}

}  // namespace
