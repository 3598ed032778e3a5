// The whole file processed for a download, in the background: the library's file call (the
// program's own run, on a thread of the studio), its progress read from the run's progress lines.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "lib/file_call.h"

namespace zelmar::studio {

struct ExportStatus {
  enum class State { idle, running, done, failed };
  State state = State::idle;
  double progress = 0;        // 0..1
  std::string message;        // why it failed
  std::string output_path;    // the finished file (done)
  std::string download_name;  // the name the download gets
};

// The fraction of a run done, from its console text so far: the equalizer's survey counts for
// the first quarter when the run has one, the blocks up to 95 %, the encoding the rest.
class ProgressReader {
 public:
  explicit ProgressReader(bool surveys) : surveys_(surveys) {}
  void add(std::string_view text);
  double fraction() const;

 private:
  void read_line(const std::string& line);

  bool surveys_;
  std::string line_;              // the line being received
  long long survey_total_ = -1;   // the countdowns' first values (-1: not seen)
  long long survey_left_ = -1;
  long long blocks_total_ = -1;
  long long blocks_left_ = -1;
};

class ExportJob {
 public:
  ExportJob() = default;
  ExportJob(const ExportJob&) = delete;
  ExportJob& operator=(const ExportJob&) = delete;
  ~ExportJob();  // stops a run still going

  // Starts processing `input_path` into `output_path` (a new name; its extension sets the format).
  // False when an export is running already.
  bool start(const lib::FileRun& run, const std::string& input_path,
             const std::string& output_path, const std::string& download_name);

  ExportStatus status() const;

  // Ends a running export (at its next half block, its codec helper stopped) and waits for it.
  void stop();

 private:
  void run(lib::FileRun run, std::string input_path);

  mutable std::mutex mutex_;
  ExportStatus status_;
  std::atomic<bool> stopping_ = false;
  pid_t helper_ = -1;  // the run's codec helper while it runs
  std::thread worker_;
};

}  // namespace zelmar::studio
