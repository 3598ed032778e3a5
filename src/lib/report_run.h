// The processing report around a run: the report's name checked before anything is processed,
// the run, and afterwards the report measured and written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/file_run.h"

namespace zelmar::lib {

// Checks `report_path` (it must end in .html or .json, else one line on standard error and
// EXIT_USAGE; it must be none of `sound_names`, the input's and output's names, and its folder
// must take a new file, else one line and EXIT_OUTPUT_FAILED), runs `run`, which fills the record
// and returns its exit code, and after a complete run prints two lines on standard error (loudness
// in and out) and writes the report whole under its name (an older file is replaced only then); a
// failure there prints one line and gives EXIT_WRITE_FAILED. Returns run's exit code otherwise.
int run_with_report(const std::string& report_path, const std::vector<std::string>& sound_names,
                    const std::function<int(FileRunRecord&)>& run);

}  // namespace zelmar::lib
