// The batch mode: many files processed in one run into an output folder, side by side, each
// output byte for byte the single-file run's with --every-frame (or, with --album, brought to the
// target by the album's one gain), with one progress line, a summary, and nothing half done.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "codec/output_format.h"
#include "dsp/loudness/loudness_target.h"

namespace zelmar::batch {

// What the command line asks of a batch.
struct BatchRequest {
  std::string out_dir;              // --out-dir
  std::vector<std::string> inputs;  // files and folders
  std::string settings_words;       // --settings: the settings words, separated by spaces
  LoudnessTarget loudness;          // --loudness, --true-peak
  std::optional<OutputFormat> output_format;  // --output-format
  std::optional<int> threads;       // --threads: each file's; by default its share of the cores
  std::optional<int> jobs;          // --jobs: files at a time; by default the cores
  bool album = false;               // --album
  bool overwrite = false;           // --overwrite
  bool measure = false;             // --measure
  bool verbose = false;             // --verbose
  bool replaygain = false;          // --replaygain: every output's loudness tags, the album's too
  std::optional<std::string> summary_path;  // --summary
  std::string banner;  // the program's banner, first in each file's console text
};

// Runs the batch and returns the program's exit code: EXIT_OK when every file was done or skipped,
// else the exit code of the first file in input order that failed. Refused before anything runs,
// after one line: a request that makes no sense (EXIT_USAGE: no input, standard input, --album
// without --loudness, a summary name that is not .json or .csv, settings words that are refused),
// and outputs that cannot be (EXIT_OUTPUT_FAILED: an output folder that cannot be made, two files
// with one output, an output that is an input, a summary file that cannot be written). A stop
// signal stops the running files, which leave nothing behind, and ends the program by that signal
// after a line saying what was finished.
int run_batch(const BatchRequest& request);

}  // namespace zelmar::batch
