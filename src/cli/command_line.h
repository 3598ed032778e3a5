// The program's entry logic: the options, the usage test, the three ways of giving settings, the
// settings summary, and the hand-over to the file run (lib/file_run.h).
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/file_run.h"

namespace zelmar {

// A run with a processing report around it (lib/report_run.h's run_with_report); only the
// companion program that makes reports has one.
using ReportedRun = int (*)(const std::string& report_path,
                            const std::vector<std::string>& sound_names, RunVoice& voice,
                            const std::function<int(lib::FileRunRecord&)>& run);

// Runs the whole program for the given arguments (argv[0] is the program's name) and returns its
// exit code (common/status_codes.h): EXIT_OK after "-h", "--help" (usage text, formats, options)
// or "--version" (banner line, version line, then a line on how decoding is sandboxed) as
// argv[1]; EXIT_USAGE after the usage text asked for otherwise or an incomplete or invalid
// command line; otherwise the file run's result. The options of the table (options.h) may stand
// anywhere after the program's name; a malformed one is refused with EXIT_USAGE before anything
// else. An output named "-" is standard output: the console text then goes to standard error,
// unchanged. "--report FILE" runs the rest through `reported_run`.
int run_command_line(int argc, const char* const* argv, ReportedRun reported_run = nullptr);

}  // namespace zelmar
