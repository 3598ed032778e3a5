// The file run as one call in the caller's process, for the library's callers and the front ends
// that want a result rather than console text.
#pragma once

#include "lib/file_run.h"

namespace zelmar::lib {

// run_file (file_run.h), inside run_with_report (report_run.h) when `run.report_path` is set,
// with what it says handed to `observer` (none: it is said nowhere, and the caller's standard
// streams stay untouched). The result tells how it went, its reason being the last line said when
// it failed. Starts no process for a 16-bit WAV or raw input written as such; other formats go
// through the codec helper, whose lines come to the observer too.
FileRunResult process_file(const FileRun& run, const RunFiles& files,
                           RunObserver* observer = nullptr);

}  // namespace zelmar::lib
