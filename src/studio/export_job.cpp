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
    return blocks_start + (kBlocksEnd - blocks_start) * done_part(blocks_total_, blocks_left_);
  }
  return surveys_ ? kSurveyShare * done_part(survey_total_, survey_left_) : 0.0;
}

ExportJob::~ExportJob() { stop(); }

bool ExportJob::start(const lib::FileRun& run, const std::string& input_path,
                      const std::string& output_path, const std::string& download_name) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (status_.state == ExportStatus::State::running || stopping_) return false;
  if (worker_.joinable()) worker_.join();
  status_ = ExportStatus{};
  status_.state = ExportStatus::State::running;
  status_.output_path = output_path;
  status_.download_name = download_name;
  worker_ = std::thread(&ExportJob::run, this, run, input_path);
  return true;
}

void ExportJob::run(lib::FileRun run, std::string input_path) {
  std::string output_path;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    output_path = status_.output_path;
  }
  ProgressReader progress(run.settings.auto_eq > 0);
  lib::FileRunWatch watch;
  watch.started = [&](pid_t child) {
    std::lock_guard<std::mutex> lock(mutex_);
    child_ = child;
    if (stopping_) kill(child, SIGKILL);
  };
  watch.console = [&](std::string_view text) {
    progress.add(text);
    std::lock_guard<std::mutex> lock(mutex_);
    status_.progress = progress.fraction();
  };
  std::string message;
  // The companion programs lie beside the studio; the child finds them there itself.
  const int code =
      lib::run_file_in_child(run, input_path.c_str(), output_path.c_str(), "", message, watch);
  std::lock_guard<std::mutex> lock(mutex_);
  child_ = -1;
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
    if (child_ > 0) kill(child_, SIGKILL);
  }
  if (worker_.joinable()) worker_.join();
  std::lock_guard<std::mutex> lock(mutex_);
  stopping_ = false;
}

}  // namespace zelmar::studio
