// The processing report and the studio live in companion programs built from the same code beside
// zelmar2 (zelmar2-report, zelmar2-studio): they are linked with shared libraries (libebur128, the
// HTTP server), and zelmar2 itself stays a static program that starts fast. zelmar2 hands a
// command line that asks for one of them over to it.
#pragma once

namespace zelmar {

struct Companion {
  const char* option;   // the argument that asks for it: "--report"
  const char* program;  // its file name, looked for in the folder of the running program
};

constexpr Companion kReportCompanion = {"--report", "zelmar2-report"};
constexpr Companion kStudioCompanion = {"--studio", "zelmar2-studio"};

// The companion that an argument after the program's name asks for, exactly its option (the studio
// before the report); null when none does.
const Companion* companion_asked(int argc, const char* const* argv);

// Runs the companion in place of this process with the same arguments. Returns only when it
// cannot be started, after one line on standard error; the result is then EXIT_USAGE.
int hand_over_to_companion(const Companion& companion, char** argv);

}  // namespace zelmar
