#include "lib/file_run.h"

#include "engine/run_stream.h"
#include "engine/run_threads.h"

namespace zelmar::lib {

int run_file(const FileRun& run, const char* input_path, const char* output_path,
             RunRecord* record) {
  OutputRequest request;
  request.threads = run_thread_count(run.threads);
  if (run.output_format) request.format = &*run.output_format;
  request.standard_output_fd = run.standard_output_fd;
  request.loudness = run.loudness;
  request.every_frame = run.every_frame;
  return run_stream(input_path, output_path, run.settings, record, request);
}

namespace {

// What a terminal shows of a piece of console text: the part after its last carriage return
// with text in it (a progress counter rewrites its line), without blanks at its ends.
std::string shown_part(const std::string& piece) {
  size_t end = piece.size();
  while (end > 0) {
    while (end > 0 && (piece[end - 1] == '\r' || piece[end - 1] == ' ')) --end;
    const size_t start = piece.rfind('\r', end == 0 ? 0 : end - 1);
    size_t begin = start == std::string::npos || end == 0 ? 0 : start + 1;
    while (begin < end && piece[begin] == ' ') ++begin;
    if (end > begin) return piece.substr(begin, end - begin);
    if (start == std::string::npos) break;
    end = start;
  }
  return "";
}

}  // namespace

std::string last_console_line(const std::string& text) {
  // A progress line left without its line break is no message: whole lines come first.
  size_t end = text.rfind('\n');
  while (end != std::string::npos) {
    const size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    const std::string line = shown_part(text.substr(begin, end - begin));
    if (!line.empty()) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return shown_part(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
}

}  // namespace zelmar::lib
