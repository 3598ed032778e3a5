// The batch's one progress line on standard error, shown only when that is a terminal: files done
// of all, files running, failures, and an estimate of the time left, rewritten in place.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelmar::batch {

struct Progress {
  const char* stage = "";  // what the files go through: "" or "measuring the album"
  size_t done = 0;         // finished (failures included)
  size_t total = 0;
  size_t running = 0;
  size_t failed = 0;
  double seconds_left = -1.0;  // negative while unknown
};

// The line's text: "3 of 8 files done, 2 running, 1 failed, about 0:12 left".
std::string progress_text(const Progress& progress);

// The time left when `done_bytes` of `total_bytes` of input took `seconds`: the rest at the same
// pace; negative before anything is done.
double seconds_left(double seconds, int64_t done_bytes, int64_t total_bytes);

class ProgressLine {
 public:
  // Shown only when standard error is a terminal.
  ProgressLine();

  void show(const Progress& progress);
  // Clears the line, so that other text can be printed (show() brings it back).
  void clear();
  bool shown() const { return on_terminal_; }

 private:
  bool on_terminal_;
  bool drawn_ = false;
};

}  // namespace zelmar::batch
