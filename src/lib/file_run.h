// One file processed into another, as the program, the library and the front ends ask for it: the
// settings as read, the options of the output, and the run itself, a call in the caller's process
// (only the codec helper, for formats other than 16-bit WAV, is a process of its own).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "codec/output_format.h"
#include "dsp/loudness/loudness_target.h"
#include "dsp/settings.h"
#include "dsp/loudness/loudness_outcome.h"
#include "engine/run_observer.h"
#include "engine/run_record.h"
#include "engine/run_on_files.h"
#include "settings/summary.h"

namespace zelmar::lib {

// What a file run takes besides the two names.
struct FileRun {
  BlockSettings settings;
  SummaryExtras extras;  // for a report's summary
  LoudnessTarget loudness;
  std::optional<OutputFormat> output_format;  // whatever the output's name says
  int standard_output_fd = -1;  // where an output named "-" goes (io/standard_streams.h)
  bool every_frame = false;     // a 16-bit stereo 44,100 Hz input processed whole as well
  bool name_dropped_tags = false;  // a line naming the input's tags the output cannot hold
  bool replaygain = false;  // the written sound's loudness tags, from the loudness stage's figures
  const char* report_path = nullptr;  // a processing report (report_run.h), or none
  int threads = 1;  // for the survey and the block loop; 0: the cores, at most 4 (run_threads.h)
  bool lower_priority = false;  // the block loop's thread a little lower, as the program runs it
  std::string helper_folder;    // the codec helpers' when not beside the running program
};

// What a file run gives back.
struct FileRunResult {
  int status = 0;      // the program's exit code (common/status_codes.h)
  std::string reason;  // one line telling why it failed; empty when it did not
  int64_t frames = 0;  // the sound's stereo 44,100 Hz frames processed
  bool has_loudness = false;  // the loudness stage ran: `loudness` holds its figures
  LoudnessOutcome loudness;   // loudness before and after, true peak, gain, limited
  std::vector<std::string> warnings;  // lines said that start with "warning: "
};

// The output's name when a command line gives none.
constexpr const char* kDefaultOutputName = kDefaultOutputPath;

// What a run leaves for a processing report: the settings as read, the run's thread count (which
// the report's measuring uses too; 0: the cores), and the run's record.
struct FileRunRecord {
  BlockSettings settings;
  SummaryExtras extras;
  int threads = 1;
  RunRecord run;
};

// Runs the two files through engine/run_on_files.h with `run.threads` threads; all
// it says goes to `voice` (the program's observer prints it as the console text);
// `files.output_path` null is the default output name. `report_path` is not looked at here
// (report_run.h). Returns the exit code.
int run_file(const FileRun& run, const RunFiles& files, RunVoice& voice,
             RunRecord* record = nullptr);

// Adds an album's loudness tags (--replaygain with --album) to a written output in `format`,
// keeping its other tags: its loudness `album_lufs` and highest true peak. The codec helper writes
// them. False with `problem` telling why in one line.
bool add_album_loudness_tags(const char* output_path, OutputFormat format, double album_lufs,
                             double album_true_peak_dbtp, std::string& problem);

// What a failed run said last, its reason (engine/run_observer.h).
using zelmar::last_console_line;

}  // namespace zelmar::lib
