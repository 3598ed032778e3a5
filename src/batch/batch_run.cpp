/*
 * Runs a batch. It checks the request, lists the files with their outputs and marks outputs that
 * already exist as skipped. It then runs the waiting files through a pool of forked jobs, after an
 * album's measuring pass when one is asked for, and that pass's gain is applied when writing.
 * Batch holds the files and the current stage's counters; run_stage sets a stage up and hands
 * start_file, file_ended and show_progress to run_pool. Album tags, the summary table and file,
 * and the removal of the empty folders made come last.
 */
#include "batch/batch_run.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <sstream>

#include "batch/album.h"
#include "batch/batch_file.h"
#include "batch/file_list.h"
#include "batch/job_pool.h"
#include "batch/output_names.h"
#include "batch/progress_line.h"
#include "batch/stop_signals.h"
#include "batch/summary.h"
#include "common/status_codes.h"
#include "io/posix_file.h"
#include "io/temp_files.h"
#include "lib/file_run.h"
#include "settings/settings_words.h"
#include "settings/thread_count.h"

namespace zelmar::batch {
namespace {

using Clock = std::chrono::steady_clock;

// Prints the line to standard error and hands the code back, so a caller refuses in one return
// statement.
int refuse(int code, const std::string& line) {
  std::fprintf(stderr, "%s\n", line.c_str());
  return code;
}

// Reads the settings words of --settings as the program reads those after the output's name.
// Returns EXIT_OK or, after printing the lines that refuse them, EXIT_USAGE.
int read_settings(const std::string& words, lib::FileRun& run, std::string& notes) {
  std::istringstream split(words);
  std::vector<std::string> kept;
  // Splitting on whitespace drops repeated spaces, so no empty word reaches the settings reader.
  for (std::string word; split >> word;) kept.push_back(word);
  // The notes are kept even on success: run_batch puts them after the banner in every file's
  // preamble.
  const int code = read_settings_words(kept, run.settings, run.extras, notes);
  if (code != EXIT_OK) std::fputs(notes.c_str(), stdout);
  return code;
}

// A word that is no file or folder but reads as a settings word: the single-file habit of giving
// settings after the names.
bool looks_like_settings_word(const std::string& word) {
  struct stat info {};
  // An existing path is never taken for a settings word, even one named like a number.
  if (stat(word.c_str(), &info) == 0) return false;
  char* end = nullptr;
  std::strtod(word.c_str(), &end);
  // A number only when strtod used the whole word: "3.5" is one, "3x" is not, and an empty word is
  // not, since `end` stays at its start.
  const bool number = end != word.c_str() && *end == '\0';
  // The name is compared whole and without regard to case, while "ADV" is a case-sensitive prefix
  // test.
  return number || strcasecmp(word.c_str(), "ZedeRU") == 0 || word.rfind("ADV", 0) == 0;
}

// Holds the batch's files, the one FileRun that every job starts from, the folders made, and the
// counters of the stage under way. `request_` is a reference, so the request must outlive the
// Batch.
class Batch {
 public:
  Batch(const BatchRequest& request, std::vector<BatchFile> files, lib::FileRun run,
        std::string preamble)
      : request_(request), files_(std::move(files)), run_(std::move(run)),
        preamble_(std::move(preamble)) {}

  // Returned by reference so that run_batch can hand over the folders it made and, at the end,
  // remove the empty ones.
  std::vector<std::string>& made_folders() { return made_; }
  std::vector<BatchFile>& files() { return files_; }

  // Runs the files of `indices` with `loudness`: measuring only (an album's first pass) or
  // writing. Returns 0, or the stop signal that ended it.
  int run_stage(const std::vector<size_t>& indices, const LoudnessTarget& loudness, bool measuring,
                const StopSignals& signals);

  void clear_progress() { progress_.clear(); }

 private:
  bool start_file(size_t index, FileJob& job, const LoudnessTarget& loudness, bool measuring,
                  const StopSignals& signals);
  void file_ended(size_t index, JobResult result, bool measuring);
  void fail(BatchFile& file, int code, const std::string& reason);
  void show_progress(size_t running, bool force);

  const BatchRequest& request_;
  std::vector<BatchFile> files_;
  lib::FileRun run_;
  std::string preamble_;
  // Folders that make_folders created, recorded so that empty ones can be removed at the end.
  std::vector<std::string> made_;
  ProgressLine progress_;
  // The stage under way, for the progress line.
  const char* stage_ = "";
  size_t stage_total_ = 0;
  // Counts the files that succeeded and those that failed, including files already finished before
  // the stage.
  size_t stage_done_ = 0;
  size_t stage_failed_ = 0;
  // Only the input bytes of the files this stage runs, which is what the time estimate uses.
  int64_t stage_bytes_ = 0;
  int64_t stage_done_bytes_ = 0;
  Clock::time_point stage_start_;
  Clock::time_point last_shown_;
  // The last progress shown, so a redraw is only forced by a change in the counts.
  Progress shown_;
};

int Batch::run_stage(const std::vector<size_t>& indices, const LoudnessTarget& loudness,
                     bool measuring, const StopSignals& signals) {
  stage_ = measuring ? "measuring the album" : "";
  // Writing, the progress counts every file of the batch: those skipped or failed already are
  // done from the start.
  stage_total_ = measuring ? indices.size() : files_.size();
  // For example, 10 files of which 3 were skipped or failed give a total of 10 and a start of 3
  // done. Measuring gives total and indices alike, so the count starts at 0.
  stage_done_ = stage_total_ - indices.size();
  // Files that failed while being listed show as failed from the start of the writing stage.
  stage_failed_ = measuring ? 0
                            : static_cast<size_t>(std::count_if(
                                  files_.begin(), files_.end(),
                                  [](const BatchFile& f) { return f.status == FileStatus::failed; }));
  stage_bytes_ = stage_done_bytes_ = 0;
  for (const size_t index : indices) stage_bytes_ += files_[index].input_bytes;
  stage_start_ = Clock::now();
  // Each file its share of the cores unless --threads says; jobs beyond the files to run would
  // keep their share idle.
  const int cores = available_cores();
  // With 8 cores and 3 files and no --jobs, this gives 3 jobs. The inner max keeps an empty stage
  // at one job, and the outer max guards a --jobs below 1.
  const int jobs = std::max(1, std::min(request_.jobs.value_or(cores),
                                        static_cast<int>(std::max<size_t>(indices.size(), 1))));
  // Continuing the example, 8 / 3 gives 2 threads per file, clamped to between 1 and
  // kMostUsefulThreads.
  run_.threads = request_.threads.value_or(std::clamp(cores / jobs, 1, kMostUsefulThreads));
  PoolWork work;
  work.count = indices.size();
  work.jobs = jobs;
  // The lambdas capture by reference, which holds because run_pool returns before run_stage does.
  // The pool's `i` is a position in `indices` and is mapped here to the file's index.
  work.start = [&](size_t i, FileJob& job) {
    return start_file(indices[i], job, loudness, measuring, signals);
  };
  work.ended = [&](size_t i, JobResult result) { file_ended(indices[i], std::move(result), measuring); };
  work.tick = [&](size_t running) { show_progress(running, false); };
  return run_pool(work, signals);
}

bool Batch::start_file(size_t index, FileJob& job, const LoudnessTarget& loudness, bool measuring,
                       const StopSignals& signals) {
  BatchFile& file = files_[index];
  // A measuring pass writes nothing, so no output folder is made for it.
  if (!measuring) {
    const std::string folder = folder_of(file.output);
    if (!make_folders(folder, made_)) {
      fail(file, EXIT_OUTPUT_FAILED,
           "Output folder '" + folder + "' could not be made: " + std::strerror(errno));
      return false;
    }
  }
  // job.start forks, so the child keeps `run_` as it is at this moment, with this stage's
  // loudness.
  run_.loudness = loudness;
  std::string failure;
  if (!job.start(run_, preamble_, file.input, file.output, request_.verbose, signals, failure)) {
    // Every start failure (a pipe or fork error text from the job) is reported under the
    // out-of-memory code.
    fail(file, EXIT_OUT_OF_MEMORY, failure);
    return false;
  }
  return true;
}

// Counts the file into the stage's done and failed counters and its bytes as done, so both the
// progress and the estimate treat it as finished.
void Batch::fail(BatchFile& file, int code, const std::string& reason) {
  file.status = FileStatus::failed;
  file.exit_code = code;
  file.reason = reason;
  ++stage_done_;
  ++stage_failed_;
  stage_done_bytes_ += file.input_bytes;
}

void Batch::file_ended(size_t index, JobResult result, bool measuring) {
  BatchFile& file = files_[index];
  if (request_.verbose) {
    // Clears the progress line first, so the file's console text does not run into it.
    progress_.clear();
    std::printf("--- %s %s %s\n%s", file.input.c_str(), measuring ? "measured for" : "->",
                measuring ? "the album" : file.output.c_str(), result.console.c_str());
    // Ends the block with a newline when the console text lacks one.
    if (!result.console.empty() && result.console.back() != '\n') std::putchar('\n');
    std::fflush(stdout);
  }
  if (result.exit_code != EXIT_OK) {
    // The message is the child's last console line when it failed; the fallback covers an empty
    // one.
    fail(file, result.exit_code,
         result.message.empty() ? "the run failed" : result.message);
    // Forced, so that a failure shows at once even within a second of the last redraw.
    show_progress(0, true);
    return;
  }
  ++stage_done_;
  stage_done_bytes_ += file.input_bytes;
  file.has_figures = result.has_figures;
  file.figures = result.figures;
  file.input_file_lufs = result.input_file_lufs;
  // A measured file keeps its waiting status, so the writing stage's waiting() picks it up.
  if (measuring) {
    file.measured_blocks = std::move(result.blocks);
  } else {
    file.status = FileStatus::done;
    file.written_blocks = std::move(result.blocks);
  }
}

void Batch::show_progress(size_t running, bool force) {
  // Nothing is worked out while progress_ reports that it is not shown.
  if (!progress_.shown()) return;
  const Clock::time_point now = Clock::now();
  Progress progress;
  progress.stage = stage_;
  progress.done = stage_done_;
  progress.total = stage_total_;
  progress.running = running;
  progress.failed = stage_failed_;
  const bool changed = progress.done != shown_.done || progress.running != shown_.running ||
                       progress.failed != shown_.failed;
  // Without a forced redraw or a changed count, the line is redrawn at most once a second.
  if (!force && !changed && now - last_shown_ < std::chrono::seconds(1)) return;
  const double seconds = std::chrono::duration<double>(now - stage_start_).count();
  // The estimate comes from the elapsed time and the share of the stage's bytes done.
  progress.seconds_left = seconds_left(seconds, stage_done_bytes_, stage_bytes_);
  progress_.show(progress);
  shown_ = progress;
  last_shown_ = now;
}

// The files that are still to be run.
std::vector<size_t> waiting(const std::vector<BatchFile>& files) {
  std::vector<size_t> indices;
  for (size_t i = 0; i < files.size(); ++i) {
    if (files[i].status == FileStatus::waiting) indices.push_back(i);
  }
  return indices;
}

// The album's loudness tags on every track written: the album as written, its highest true peak.
void add_album_tags(const std::vector<BatchFile>& files, const AlbumLoudness& album) {
  // Starting at minus infinity lets any peak beat it; when no written file has figures, minus
  // infinity is what reaches the tags.
  double peak_dbtp = -HUGE_VAL;
  for (const BatchFile& file : files) {
    if (file.status == FileStatus::done && file.has_figures) {
      peak_dbtp = std::max(peak_dbtp, file.figures.output_true_peak_dbtp);
    }
  }
  for (const BatchFile& file : files) {
    if (file.status != FileStatus::done) continue;
    const OutputChoice choice = output_format_for_name(file.output.c_str());
    std::string problem;
    if (!lib::add_album_loudness_tags(file.output.c_str(), choice.format, album.after_lufs,
                                      peak_dbtp, problem)) {
      // A tag that cannot be added is reported but leaves the exit code as it is.
      std::fputs(problem.c_str(), stderr);
    }
  }
}

// The files that have not failed: an album's tracks, all measured, also those written before.
std::vector<size_t> album_tracks(const std::vector<BatchFile>& files) {
  std::vector<size_t> indices;
  for (size_t i = 0; i < files.size(); ++i) {
    // Skipped files count too: their first pass enters the album's loudness although they are not
    // written again.
    if (files[i].status != FileStatus::failed) indices.push_back(i);
  }
  return indices;
}

// The exit code of the first failed file in input order, or EXIT_OK.
int first_failure(const std::vector<BatchFile>& files) {
  for (const BatchFile& file : files) {
    if (file.status == FileStatus::failed) return file.exit_code;
  }
  return EXIT_OK;
}

size_t count_done(const std::vector<BatchFile>& files) {
  return static_cast<size_t>(std::count_if(files.begin(), files.end(), [](const BatchFile& f) {
    // Skipped files count as finished in the line printed on a stop.
    return f.status == FileStatus::done || f.status == FileStatus::skipped;
  }));
}

// Writes the summary file prepared in `output`. False after one line on standard error.
bool write_summary(StagedOutput& output, const std::string& path, const std::string& text) {
  // Commits only after the whole text was written, so a failed write leaves no partial summary.
  if (write_fully(output.fd(), text.data(), text.size()) && output.commit()) return true;
  std::fprintf(stderr, "Summary file '%s' could not be written: %s\n", path.c_str(),
               std::strerror(errno));
  return false;
}

}  // namespace

int run_batch(const BatchRequest& request) {
  // Every usage check comes before any folder or file is touched.
  if (request.inputs.empty()) {
    return refuse(EXIT_USAGE, "--out-dir needs the files or folders to process after it");
  }
  for (const std::string& input : request.inputs) {
    if (input == "-") {
      return refuse(EXIT_USAGE, "A batch reads files and folders, not standard input ('-')");
    }
    if (looks_like_settings_word(input)) {
      return refuse(EXIT_USAGE, "'" + input + "' is no file or folder; in a batch the settings "
                                "words go in --settings \"WORDS\"");
    }
  }
  if (request.album && !request.loudness.has_loudness) {
    return refuse(EXIT_USAGE, "--album needs --loudness: the loudness the album is brought to");
  }
  SummaryFormat summary_format = SummaryFormat::json;
  if (request.summary_path && !summary_format_for(*request.summary_path, summary_format)) {
    return refuse(EXIT_USAGE, "--summary needs a file name ending in .json or .csv");
  }
  // With every_frame set, each output matches a single-file run with --every-frame.
  lib::FileRun run;
  run.output_format = request.output_format;
  run.every_frame = true;
  run.name_dropped_tags = request.verbose;
  run.replaygain = request.replaygain;
  std::string notes;
  // The settings are read before any folder is made, so a refusal leaves nothing behind.
  const int read = read_settings(request.settings_words, run, notes);
  if (read != EXIT_OK) return read;

  std::vector<std::string> made;
  // The output folder comes first; `made` records what was created so that it can be removed
  // again.
  if (!make_folders(request.out_dir, made)) {
    return refuse(EXIT_OUTPUT_FAILED, "Output folder '" + request.out_dir +
                                          "' could not be made: " + std::strerror(errno));
  }
  std::vector<BatchFile> files;
  for (const FoundFile& found : find_files(request.inputs, request.out_dir)) {
    BatchFile file;
    file.input = found.input;
    file.output = output_path(request.out_dir, found.relative, request.output_format);
    file.input_bytes = found.bytes;
    // A file that could not be read while listing fails at once with the input code, yet still
    // appears in the summary.
    if (!found.problem.empty()) {
      file.status = FileStatus::failed;
      file.exit_code = EXIT_INPUT_FAILED;
      file.reason = found.problem;
    }
    files.push_back(std::move(file));
  }
  std::string conflict;
  // Refuses conflicting outputs (as described in batch_run.h) before anything runs, removing the
  // folders already made.
  if (!outputs_are_apart(files, conflict)) {
    remove_empty_folders(made);
    return refuse(EXIT_OUTPUT_FAILED, conflict);
  }
  std::optional<StagedOutput> summary_output;
  // The summary file is prepared before any run, so a summary that cannot be written refuses the
  // batch before any work is done.
  if (request.summary_path) {
    summary_output.emplace();
    if (!summary_output->prepare(request.summary_path->c_str())) {
      remove_empty_folders(made);
      return refuse(EXIT_OUTPUT_FAILED, "Summary file '" + *request.summary_path +
                                            "' cannot be written: " + std::strerror(errno));
    }
  }
  for (BatchFile& file : files) {
    // Only waiting files are skipped, so a file that already failed keeps its reason.
    if (file.status == FileStatus::waiting && !request.overwrite && output_exists(file.output)) {
      file.status = FileStatus::skipped;
    }
  }

  Batch batch(request, std::move(files), run, request.banner + notes);
  batch.made_folders() = std::move(made);
  const StopSignals signals;
  std::optional<AlbumLoudness> album;
  int stopped = 0;
  LoudnessTarget loudness = request.loudness;
  if (request.measure) loudness.measure = LoudnessMeasure::figures;
  if (request.album) {
    // First every track is measured, then the ones to write are written with the album's gain.
    LoudnessTarget measuring;
    // The measuring pass only collects gating blocks.
    measuring.measure = LoudnessMeasure::blocks_only;
    stopped = batch.run_stage(album_tracks(batch.files()), measuring, true, signals);
    if (stopped == 0) {
      album = album_gain(batch.files(), request.loudness.loudness_lufs);
      // An album that could not be measured gets a gain of 0, which the writing stage still
      // applies in place of the target.
      if (!album->measured) {
        batch.clear_progress();
        std::fprintf(stderr, "warning: the album is too short or too quiet to measure its "
                             "loudness; it is written without the loudness gain\n");
      }
      // The writing stage applies the album's fixed gain instead of reaching a target, and keeps
      // the written blocks for album_after.
      loudness.has_loudness = false;
      loudness.has_gain = true;
      loudness.gain_db = album->gain_db;
      loudness.measure = LoudnessMeasure::blocks;
    }
  }
  // The writing stage runs only when the measuring pass was not stopped; waiting() leaves out the
  // skipped and failed files.
  if (stopped == 0) stopped = batch.run_stage(waiting(batch.files()), loudness, false, signals);
  batch.clear_progress();
  if (stopped != 0) {
    std::fprintf(stderr,
                 "stopped: %zu of %zu files finished; the same command finishes the rest\n",
                 count_done(batch.files()), batch.files().size());
    // The staged summary is dropped without a commit, and the empty folders are removed before the
    // program ends by the signal.
    summary_output.reset();
    remove_empty_folders(batch.made_folders());
    signals.die_by(stopped);
  }

  if (album) album_after(batch.files(), *album);
  // Album tags need both a measured album and --replaygain.
  if (album && album->measured && request.replaygain) add_album_tags(batch.files(), *album);
  SummaryShape shape;
  shape.figures = loudness.active();
  shape.level_changed = loudness.changes_level();
  shape.album = album ? &*album : nullptr;
  // Taken before the summary, which reports it in its JSON form.
  int exit_code = first_failure(batch.files());
  std::fputs(summary_table(batch.files(), shape).c_str(), stderr);
  if (summary_output) {
    const std::string text = summary_format == SummaryFormat::json
                                 ? summary_json(batch.files(), shape, exit_code)
                                 : summary_csv(batch.files(), shape);
    // A summary that cannot be written changes the exit code only when no file failed before.
    if (!write_summary(*summary_output, *request.summary_path, text) && exit_code == EXIT_OK) {
      exit_code = EXIT_WRITE_FAILED;
    }
  }
  // Removes the folders made that stayed empty, for instance those for files that all failed.
  remove_empty_folders(batch.made_folders());
  return exit_code;
}

}  // namespace zelmar::batch
