// The processing report around a run: the report's name checked before anything is processed,
// the run, and afterwards the report measured and written.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "lib/file_run.h"

namespace zelmar::lib {

// Checks `report_path` (it must end in .html or .json, else one line aside and EXIT_USAGE; it
// must be none of `sound_names`, the input's and output's names, and its folder must take a new
// file, else one line and EXIT_OUTPUT_FAILED), runs `run`, which fills the record and returns its
// exit code, and after a complete run says two lines aside (loudness in and out) and writes the
// report whole under its name (an older file is replaced only then); a failure there says one
// line and gives EXIT_WRITE_FAILED. Returns run's exit code otherwise. Its lines go to `voice`.
int run_with_report(const std::string& report_path, const std::vector<std::string>& sound_names,
                    RunVoice& voice, const std::function<int(FileRunRecord&)>& run);

}  // namespace zelmar::lib
