/*
 * Formats the progress line and draws it on standard error, starting with a carriage return and
 * ending with the erase-to-end-of-line escape so each show overwrites the last. `drawn_` lets
 * clear do nothing when no line is up.
 */
#include "batch/progress_line.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>

namespace zelmar::batch {

std::string progress_text(const Progress& p) {
  char text[200];
  std::snprintf(text, sizeof text, "%s%s%zu of %zu files done, %zu running, %zu failed", p.stage,
                *p.stage != '\0' ? ": " : "", p.done, p.total, p.running, p.failed);
  std::string line = text;
  if (p.seconds_left >= 0.0) {
    // Rounded up, then split into minutes and seconds: 75.2 seconds gives 76, shown as "1:16".
    const auto seconds = static_cast<long long>(std::ceil(p.seconds_left));
    std::snprintf(text, sizeof text, ", about %lld:%02lld left", seconds / 60, seconds % 60);
    line += text;
  }
  return line;
}

double seconds_left(double seconds, int64_t done_bytes, int64_t total_bytes) {
  if (done_bytes <= 0) return -1.0;
  // The rest at the pace so far: 30 seconds for 100 of 400 bytes leaves 30 * 300 / 100 = 90
  // seconds.
  return seconds * static_cast<double>(total_bytes - done_bytes) / static_cast<double>(done_bytes);
}

ProgressLine::ProgressLine() : on_terminal_(isatty(STDERR_FILENO) == 1) {}

void ProgressLine::show(const Progress& progress) {
  if (!on_terminal_) return;
  // Back to the line's start, the text, and the rest of the old line erased.
  std::fprintf(stderr, "\r%s\033[K", progress_text(progress).c_str());
  std::fflush(stderr);
  drawn_ = true;
}

void ProgressLine::clear() {
  if (!drawn_) return;
  std::fputs("\r\033[K", stderr);
  std::fflush(stderr);
  drawn_ = false;
}

}  // namespace zelmar::batch
