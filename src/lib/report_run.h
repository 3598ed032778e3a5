// The command line with the processing report: "--report FILE" is taken out of the arguments
// before anything else looks at them, the rest runs exactly as run_command_line, and afterwards
// the report is measured and written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/command_line.h"

namespace zelmar {

// Runs the program for `argv` (argv[0] the program's name). With "--report FILE" anywhere after
// the program's name:
// - FILE must end in .html or .json, else one line on standard error and EXIT_USAGE before
//   anything is processed; so must a "--report" without a name or a second "--report";
// - FILE's folder must take a new file, and FILE must not be the input or the output, else one
//   line on standard error and EXIT_OUTPUT_FAILED before the output is opened;
// - after a complete run, two lines on standard error (loudness in and out), then the report is
//   written whole under FILE (it replaces an older file only then); a failure there prints one
//   line and gives EXIT_WRITE_FAILED.
// Without "--report" it is run_command_line. Standard output and the output file are the same
// with or without a report.
int run_command_line_with_report(int argc, const char* const* argv);

// The report's part of it for any run: checks `report_path` as above (its format, and that it is
// none of `sound_names`, the input's and output's names), runs `run`, which fills the record and
// returns its exit code, and after a complete run writes the report. Returns run's exit code, or
// the report's failure as above. Shared by the program and the library's file processing.
int run_with_report(const std::string& report_path, const std::vector<std::string>& sound_names,
                    const std::function<int(CommandLineRecord&)>& run);

}  // namespace zelmar
