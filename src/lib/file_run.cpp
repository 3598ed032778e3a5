/*
 * Maps a FileRun onto the engine's OutputRequest and runs it. Album loudness tags are added to a
 * written output by sending an album_tags order to the codec helper with the output's open
 * descriptor.
 */
#include "lib/file_run.h"

#include <fcntl.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "codec/codec_process.h"
#include "codec/codec_protocol.h"
#include "engine/run_on_files.h"
#include "engine/run_threads.h"
#include "io/posix_file.h"

namespace zelmar::lib {

int run_file(const FileRun& run, const RunFiles& files, RunVoice& voice, RunRecord* record) {
  OutputRequest request;
  // run_thread_count turns the caller's count, where 0 means the cores, into the count used.
  request.threads = run_thread_count(run.threads);
  // The request points into run, so run must outlive this call.
  if (run.output_format) request.format = &*run.output_format;
  request.standard_output_fd = run.standard_output_fd;
  request.loudness = run.loudness;
  request.every_frame = run.every_frame;
  request.name_dropped_tags = run.name_dropped_tags;
  request.replaygain = run.replaygain;
  request.lower_priority = run.lower_priority;
  request.helper_folder = run.helper_folder;
  // The tags take the loudness stage's figures of the written sound: a stage measures it.
  if (run.replaygain && request.loudness.measure == LoudnessMeasure::target) {
    request.loudness.measure = LoudnessMeasure::figures;
  }
  return run_on_files(files, run.settings, request, record, voice);
}

bool add_album_loudness_tags(const char* output_path, OutputFormat format, double album_lufs,
                             double album_true_peak_dbtp, std::string& problem) {
  // An album of silence has no loudness to tag: its outputs stay as written.
  if (!std::isfinite(album_lufs)) return true;
  // The file is opened read-write for the helper, and the descriptor closes when output goes out
  // of scope.
  const FileHandle output(open(output_path, O_RDWR | O_CLOEXEC));
  if (!output.is_open()) {
    problem = std::string("Could not add the album's tags to '") + output_path +
              "': " + std::strerror(errno) + "\n";
    return false;
  }
  CodecRequest request;
  request.order = CodecOrder::album_tags;
  request.name = output_path;
  request.format = format;
  request.album_lufs = album_lufs;
  request.album_true_peak_dbtp = album_true_peak_dbtp;
  HelperFiles files;
  files.output = output.fd();
  const HelperResult result =
      run_codec_helper(codec_helper_path(), request, files, EXIT_WRITE_FAILED);
  // The problem text is passed on either way, and success means only the helper's EXIT_OK.
  problem = result.problem;
  return result.exit_code == EXIT_OK;
}

}  // namespace zelmar::lib
