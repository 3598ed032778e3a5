// The command line's "--name value" options and switches: one table (name, value, reader, help),
// and one reader that takes them out of the arguments wherever they stand after the program's
// name, before the positions of the file names and settings words are counted.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/output_format.h"
#include "dsp/loudness/loudness_target.h"

namespace zelmar {

// Everything the options say.
struct ProgramOptions {
  std::optional<OutputFormat> output_format;  // --output-format
  LoudnessTarget loudness;                    // --loudness, --true-peak
  std::optional<int> threads;                 // --threads
  std::optional<std::string> report_path;     // --report (zelmar2-report only)
  bool every_frame = false;                   // --every-frame
  // Many files at once (batch/batch_run.h).
  std::optional<std::string> out_dir;         // --out-dir
  bool album = false;                         // --album
  std::optional<int> jobs;                    // --jobs
  bool overwrite = false;                     // --overwrite
  std::optional<std::string> summary_path;    // --summary
  std::optional<std::string> settings_words;  // --settings
  bool measure = false;                       // --measure
  bool verbose = false;                       // --verbose
  bool replaygain = false;                    // --replaygain
  // The local web studio (studio/).
  bool studio = false;                        // --studio
  std::optional<int> port;                    // --port
  bool no_browser = false;                    // --no-browser
  // The names of the options given, in their order.
  std::vector<std::string> given;
};

struct OptionSpec {
  const char* name;        // "--threads"
  const char* value_name;  // "N"; null for a switch
  const char* help;        // one line for --help, also the manual's first sentence
  const char* details;     // the manual's further text; plain text, may be empty
  // Reads the value (null for a switch) into `options`; false with `error` set to the line that
  // refuses it. A missing value is refused before this with the option's `missing` line.
  bool (*read)(const char* value, ProgramOptions& options, std::string& error);
  const char* missing;     // the refusal of the option without its value
};

// The table, in the order --help lists it.
const std::vector<OptionSpec>& option_table();

// Copies `argv` (argv[0] included) into `rest` without the table's options and their values, and
// fills `options`. Returns EXIT_OK, or EXIT_USAGE after one line on standard error for an option
// without its value, a value its reader refuses, or an option given twice.
int take_options(int argc, const char* const* argv, std::vector<const char*>& rest,
                 ProgramOptions& options);

// The options part of --help: one line per option, its name and value, then its help.
std::string options_help_text();

// The options as the manual page lists them (troff): for each, its name and value, then its help
// and details as one paragraph.
std::string options_manual_text();

}  // namespace zelmar
