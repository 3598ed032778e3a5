// New outputs are as readable as any program's new files (0666 less the umask); an output that
// exists keeps its mode when it is replaced.

#include "whole_program.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace whole_program;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_mode & 07777 : 07777;
}

// Sets the process's umask while it lives (each test runs in a process of its own).
class UmaskSet {
 public:
  explicit UmaskSet(mode_t mask) : previous_(umask(mask)) {}
  ~UmaskSet() { umask(previous_); }

 private:
  mode_t previous_;
};

struct OutputCase {
  const char* name;
  std::vector<std::string> arguments;  // after "in.raw"
  const char* written;                 // the file whose mode is checked
};

std::vector<OutputCase> output_cases() {
  std::vector<OutputCase> cases = {
      {"exact path", {"out.wav"}, "out.wav"},
  };
#ifdef ZELMAR_WITH_COMPANIONS
  cases.push_back({"converted output", {"out.flac"}, "out.flac"});
  cases.push_back({"report", {"out.wav", "--report", "report.json"}, "report.json"});
#endif
  return cases;
}

TEST(Permissions, NewOutputsGetTheModeTheUmaskLeaves) {
  for (const mode_t mask : {mode_t{022}, mode_t{002}, mode_t{077}}) {
    for (const OutputCase& c : output_cases()) {
      SCOPED_TRACE(std::string(c.name) + ", umask 0" + std::to_string(mask >> 3 & 7) +
                   std::to_string(mask & 7));
      ScratchFolder folder;
      ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(200000)));
      const UmaskSet set(mask);
      const ProgramRun run = run_zelmar(folder, joined({"in.raw"}, c.arguments));
      ASSERT_EQ(run.exit_status, 0) << run.standard_output;
      EXPECT_EQ(mode_of(folder / c.written), 0666 & ~mask);
    }
  }
}

TEST(Permissions, AReplacedOutputKeepsItsMode) {
  for (const OutputCase& c : output_cases()) {
    SCOPED_TRACE(c.name);
    ScratchFolder folder;
    ASSERT_TRUE(write_file(folder / "in.raw", sound_bytes(200000)));
    ASSERT_TRUE(write_file(folder / c.written, "older"));
    ASSERT_EQ(chmod((folder / c.written).c_str(), 0640), 0);
    const UmaskSet set(077);
    const ProgramRun run = run_zelmar(folder, joined({"in.raw"}, c.arguments));
    ASSERT_EQ(run.exit_status, 0) << run.standard_output;
    EXPECT_EQ(mode_of(folder / c.written), 0640u);
  }
}

}  // namespace
