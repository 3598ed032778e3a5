// The command line with the processing report: "--report FILE" is taken out of the arguments
// before anything else looks at them, the rest runs exactly as run_command_line, and afterwards
// the report is measured and written.
#pragma once

#include <string>

#include "engine/run_record.h"
#include "report/report_input.h"

namespace zelmar {

// Runs the program for `argv` (argv[0] the program's name). With "--report FILE" anywhere after
// the program's name:
// - FILE must end in .html or .json, else one line on standard error and exit code -3 before
//   anything is processed; so must a "--report" without a name or a second "--report";
// - FILE's folder must take a new file, and FILE must not be the input or the output, else one
//   line on standard error and exit code -2 before the output is opened;
// - after a complete run, two lines on standard error (loudness in and out), then the report is
//   written whole under FILE (it replaces an older file only then); a failure there prints one
//   line and gives -3.
// Without "--report" it is run_command_line. Standard output and the output file are the same
// with or without a report.
int run_command_line_with_report(int argc, const char* const* argv);

// The report's view of a finished run: names, sound regions of both files, the summary's lines,
// the equalizer's correction per band and the gain reduction of each band and channel per half
// block. Returns false and sets `error` when a file's sound cannot be found.
bool report_input_from(const RunRecord& record, double processing_seconds,
                       report::ReportInput& input, std::string& error);

}  // namespace zelmar
