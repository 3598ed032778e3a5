// One file's run in a child process of the batch: the library's file run, exactly as the program
// runs it (its console text kept from the terminal), with the loudness stage's figures handed back
// on a pipe of their own. A child isolates a file's faults from the others and ends by a signal
// as the program does, removing what it was writing.
#pragma once

#include <sys/types.h>

#include <cmath>
#include <string>
#include <vector>

#include "batch/stop_signals.h"
#include "dsp/loudness/loudness_outcome.h"
#include "lib/file_run.h"

namespace zelmar::batch {

struct JobResult {
  int exit_code = 0;    // the run's (common/status_codes.h)
  std::string message;  // a failed run's last line of console text
  std::string console;  // its console text: all of it when asked for, else its last part
  bool has_figures = false;  // the run had a loudness stage
  LoudnessOutcome figures;
  std::vector<double> blocks;  // the stage's gating blocks, when its target asked for them
  double input_file_lufs = NAN;  // the input file's own loudness (RunRecord::input_file_lufs)
};

class FileJob {
 public:
  FileJob() = default;
  FileJob(const FileJob&) = delete;
  FileJob& operator=(const FileJob&) = delete;
  ~FileJob();

  // Starts `run` on `input` into `output` in a child, which prints `preamble` and the settings
  // summary before the run, as the program does. The stop signals are held while the child is
  // made. `whole_console` keeps all of its console text, else only its end. False when no child
  // could be made, with `failure` set.
  bool start(const lib::FileRun& run, const std::string& preamble, const std::string& input,
             const std::string& output, bool whole_console, const StopSignals& signals,
             std::string& failure);

  // The child's pipes still open, for poll(); -1 once closed.
  int console_fd() const { return console_; }
  int figures_fd() const { return figures_; }

  // Takes what the pipe `fd` holds now, closing it at its end.
  void read_from(int fd);

  // True once both pipes have ended: the child has ended or is ending.
  bool ended() const { return console_ < 0 && figures_ < 0; }

  // Waits for the child and tells what became of its run.
  JobResult finish();

  // Asks the child to stop (SIGTERM); finish() then waits for it.
  void stop() const;

 private:
  pid_t pid_ = -1;
  int console_ = -1;
  int figures_ = -1;
  bool whole_console_ = false;
  std::string console_text_;
  std::string figures_text_;
};

}  // namespace zelmar::batch
