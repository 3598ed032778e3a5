#include "lib/file_run.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "codec/codec_process.h"
#include "codec/codec_protocol.h"
#include "engine/run_stream.h"
#include "engine/run_threads.h"
#include "io/posix_file.h"

namespace zelmar::lib {

int run_file(const FileRun& run, const char* input_path, const char* output_path,
             RunRecord* record) {
  OutputRequest request;
  request.threads = run_thread_count(run.threads);
  if (run.output_format) request.format = &*run.output_format;
  request.standard_output_fd = run.standard_output_fd;
  request.loudness = run.loudness;
  request.every_frame = run.every_frame;
  request.name_dropped_tags = run.name_dropped_tags;
  request.replaygain = run.replaygain;
  // The tags take the loudness stage's figures of the written sound: a stage measures it.
  if (run.replaygain && request.loudness.measure == LoudnessMeasure::target) {
    request.loudness.measure = LoudnessMeasure::figures;
  }
  return run_stream(input_path, output_path, run.settings, record, request);
}

bool add_album_loudness_tags(const char* output_path, OutputFormat format, double album_lufs,
                             double album_true_peak_dbtp) {
  // An album of silence has no loudness to tag: its outputs stay as written.
  if (!std::isfinite(album_lufs)) return true;
  const FileHandle output(open(output_path, O_RDWR | O_CLOEXEC));
  if (!output.is_open()) {
    std::fprintf(stderr, "Could not add the album's tags to '%s': %s\n", output_path,
                 std::strerror(errno));
    return false;
  }
  CodecRequest request;
  request.order = CodecOrder::album_tags;
  request.name = output_path;
  request.format = format;
  request.album_lufs = album_lufs;
  request.album_true_peak_dbtp = album_true_peak_dbtp;
  const HelperResult result =
      run_codec_helper(codec_helper_path(), request, -1, output.fd(), EXIT_WRITE_FAILED);
  return result.exit_code == EXIT_OK;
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
