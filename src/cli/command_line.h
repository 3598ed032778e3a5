// The program's entry logic: usage test, the three ways of giving settings, the settings
// summary, and the hand-over to the stream driver.
#pragma once

#include "settings/summary.h"
#include "dsp/settings.h"
#include "engine/run_record.h"

namespace zelmar {

// What a run leaves behind for a processing report: the settings as read, and what the stream
// driver records (engine/run_record.h).
struct CommandLineRecord {
  BlockSettings settings;
  SummaryExtras extras;
  RunRecord run;
};

// Runs the whole program for the given arguments (argv[0] is the program's name) and returns its
// exit code (common/status_codes.h): EXIT_OK after "-h", "--help" (usage text) or "--version" (banner
// line, then a line on how decoding is sandboxed) as argv[1]; EXIT_USAGE after the usage text
// asked for otherwise or an incomplete or invalid command line; otherwise the stream driver's
// result. "--output-format EXT" and the loudness options (output_format_option.h,
// loudness_options.h) may stand anywhere after the program's name; a malformed one is refused with
// EXIT_USAGE before anything else. An output named "-" is standard output: the console text then
// goes to standard error, unchanged. When `record` is not null it receives the settings and the
// run's record; the console text and the output are the same either way.
int run_command_line(int argc, const char* const* argv, CommandLineRecord* record = nullptr);

}  // namespace zelmar
