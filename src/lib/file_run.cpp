#include "lib/file_run.h"

#include "engine/run_stream.h"
#include "engine/run_threads.h"

namespace zelmar::lib {

int run_file(const FileRun& run, const char* input_path, const char* output_path,
             RunRecord* record) {
  set_run_threads(run.threads);
  OutputRequest request;
  if (run.output_format) request.format = &*run.output_format;
  request.standard_output_fd = run.standard_output_fd;
  request.loudness = run.loudness;
  request.every_frame = run.every_frame;
  return run_stream(input_path, output_path, run.settings, record, request);
}

std::string last_console_line(const std::string& text) {
  size_t end = text.size();
  while (end > 0) {
    while (end > 0 && (text[end - 1] == '\n' || text[end - 1] == '\r' || text[end - 1] == ' ')) {
      --end;
    }
    const size_t start = text.find_last_of("\r\n", end == 0 ? 0 : end - 1);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    if (end > begin) return text.substr(begin, end - begin);
    end = begin;
  }
  return "";
}

}  // namespace zelmar::lib
