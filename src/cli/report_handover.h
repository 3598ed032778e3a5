// The processing report lives in a companion program, zelmar2-report, built from the same code
// beside zelmar2: it measures loudness with a shared library, and zelmar2 itself stays a static
// program that starts fast. zelmar2 hands a command line that asks for a report over to it.
#pragma once

namespace zelmar {

// The companion's file name, looked for in the folder of the running program.
constexpr const char* kReportProgramName = "zelmar2-report";

// True when an argument after the program's name is exactly "--report".
bool report_asked(int argc, const char* const* argv);

// Runs the companion in place of this process with the same arguments. Returns only when it
// cannot be started, after one line on standard error; the result is then EXIT_USAGE.
int hand_over_to_report_program(char** argv);

}  // namespace zelmar
