// The studio lives in a companion program, zelmar2-studio: a web server linked with the shared
// libraries it needs, while zelmar2 stays a static program that starts fast. zelmar2 hands a
// command line with --studio over to it.
#pragma once

namespace zelmar {

// The companion's file name, looked for in the folder of the running program.
constexpr const char* kStudioProgramName = "zelmar2-studio";

// True when an argument after the program's name is exactly "--studio".
bool studio_asked(int argc, const char* const* argv);

// Runs the companion in place of this process with the same arguments. Returns only when it
// cannot be started, after one line on standard error; the result is then EXIT_USAGE.
int hand_over_to_studio_program(char** argv);

}  // namespace zelmar
