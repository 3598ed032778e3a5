/*
 * Runs the whole-file processing on a worker thread and turns its console text into a progress
 * fraction. start resets the shared status under the mutex and launches run. run feeds the run's
 * text through a ProgressReader, records the codec helper's process id, and finally marks the
 * status done or failed. status copies the status under the same mutex. stop, also called by the
 * destructor, raises stopping_, kills any helper and joins the worker.
 */
#include "studio/export_job.h"

#include <algorithm>
#include <csignal>
#include <cstdio>

#include "common/status_codes.h"

namespace zelmar::studio {
namespace {

// The share of the work the survey stands for, and where the encoding begins.
constexpr double kSurveyShare = 0.25;
constexpr double kBlocksEnd = 0.95;

// The part of a countdown done: `left` of `total` remain.
double done_part(long long total, long long left) {
  // A countdown not yet seen (total -1) counts as nothing done, and left is capped at total.
  // Example: total 40 with 10 left gives 0.75.
  if (total <= 0 || left < 0) return 0;
  return 1.0 - static_cast<double>(std::min(left, total)) / static_cast<double>(total);
}

}  // namespace

void ProgressReader::add(std::string_view text) {
  for (const char c : text) {
    if (c == '\r' || c == '\n') {
      read_line(line_);
      line_.clear();
    } else if (line_.size() < 200) {
      line_ += c;
    }
  }
}

void ProgressReader::read_line(const std::string& line) {
  long long left = 0;
  if (std::sscanf(line.c_str(), "Measuring EQ on block %lld", &left) == 1) {
    // The first value read becomes the countdown's total; later lines only update what is left.
    if (survey_total_ < 0) survey_total_ = left;
    survey_left_ = left;
  } else if (std::sscanf(line.c_str(), "block %lld", &left) == 1) {
    if (blocks_total_ < 0) blocks_total_ = left;
    blocks_left_ = left;
  }
}

double ProgressReader::fraction() const {
  const double blocks_start = surveys_ ? kSurveyShare : 0.0;
  if (blocks_total_ >= 0) {
    // Once block lines appear, the survey's figures no longer count. Example with a survey: 0.25 +
    // 0.70 * 0.75 = 0.775 for 10 of 40 blocks left.
    return blocks_start + (kBlocksEnd - blocks_start) * done_part(blocks_total_, blocks_left_);
  }
  return surveys_ ? kSurveyShare * done_part(survey_total_, survey_left_) : 0.0;
}

ExportJob::~ExportJob() { stop(); }

bool ExportJob::start(const lib::FileRun& run, const std::string& input_path,
                      const std::string& output_path, const std::string& download_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Refused while a run is going, or while stop is still waiting for a worker.
  if (status_.state == ExportStatus::State::running || stopping_) return false;
  // A finished worker must be joined before the thread object is reassigned; assigning to a
  // joinable std::thread terminates the program.
  if (worker_.joinable()) worker_.join();
  status_ = ExportStatus{};
  status_.state = ExportStatus::State::running;
  status_.output_path = output_path;
  status_.download_name = download_name;
  // run and input_path are copied into the new thread, so the caller's objects may go away.
  worker_ = std::thread(&ExportJob::run, this, run, input_path);
  return true;
}

void ExportJob::run(lib::FileRun run, std::string input_path) {
  std::string output_path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    output_path = status_.output_path;
  }
  // The run's progress lines move the bar; a stop asked for ends the run.
  class Watch : public RunObserver {
   public:
    explicit Watch(ExportJob& job, bool surveys) : job_(job), progress_(surveys) {}
    void text(RunText, std::string_view text) override {
      progress_.add(text);
      std::lock_guard<std::mutex> lock(job_.mutex_);
      job_.status_.progress = progress_.fraction();
    }
    bool stop_requested() const override { return job_.stopping_; }
    void helper_started(pid_t helper) override {
      std::lock_guard<std::mutex> lock(job_.mutex_);
      job_.helper_ = helper;
      // A stop asked for before the helper existed still kills it here.
      if (job_.stopping_) kill(helper, SIGKILL);
    }
    void helper_ended(pid_t) override {
      std::lock_guard<std::mutex> lock(job_.mutex_);
      job_.helper_ = -1;
    }

   private:
    ExportJob& job_;
    ProgressReader progress_;
  };
  Watch watch(*this, run.settings.auto_eq > 0);
  // The companion programs lie beside the studio.
  const lib::FileRunResult result =
      lib::process_file(run, {input_path.c_str(), output_path.c_str()}, &watch);
  const int code = result.status;
  const std::string& message = result.reason;
  std::lock_guard<std::mutex> lock(mutex_);
  if (code == EXIT_OK) {
    status_.state = ExportStatus::State::done;
    status_.progress = 1;
  } else {
    status_.state = ExportStatus::State::failed;
    status_.message = message.empty() ? "the processing failed" : message;
  }
}

ExportStatus ExportJob::status() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return status_;
}

void ExportJob::stop() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    // The check for a value above zero keeps kill away from -1 and 0, which would signal many
    // processes instead of one.
    if (helper_ > 0) kill(helper_, SIGKILL);
  }
  // The lock is released before joining, since the worker's observer needs the mutex to finish.
  if (worker_.joinable()) worker_.join();
  stopping_ = false;
}

}  // namespace zelmar::studio
