// The program's entry logic: usage test, the three ways of giving settings, the settings
// summary, and the hand-over to the stream driver.
#pragma once

#include "app/run_record.h"

namespace zelmar {

// Runs the whole program for the given arguments (argv[0] is the program's name) and returns its
// exit code: 0 after "-h", "--help" (usage text) or "--version" (banner line) as argv[1]; -3 after
// the usage text asked for otherwise or an incomplete/invalid command line; otherwise the stream
// driver's result. When `record` is not null it receives the settings as read and what the
// stream driver records (run_record.h); the console text and the output are the same either way.
int run_command_line(int argc, const char* const* argv, RunRecord* record = nullptr);

}  // namespace zelmar
