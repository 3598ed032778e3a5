/*
 * Runs one file conversion in the caller's process. Its words are collected through a RunVoice,
 * and its status, reason, frames, loudness figures and warnings are returned as a FileRunResult.
 */
#include "lib/file_call.h"

#include "common/status_codes.h"
#include "lib/report_run.h"

namespace zelmar::lib {

FileRunResult process_file(const FileRun& run, const RunFiles& files, RunObserver* observer) {
  RunVoice voice(observer);
  RunRecord record;
  // Without a report only the figures are wanted: the converted path need not keep the sound.
  record.keep_sound = false;
  FileRunResult result;
  if (run.report_path == nullptr) {
    result.status = run_file(run, files, voice, &record);
  } else {
    // The report needs an output name even when files leaves it null.
    const char* output_path = files.output_path != nullptr ? files.output_path : kDefaultOutputName;
    const auto reported_run = [&](FileRunRecord& reported) {
      reported.settings = run.settings;
      reported.extras = run.extras;
      reported.threads = run.threads;
      const int status = run_file(run, files, voice, &reported.run);
      // Under a report, the figures land in reported.run, so they are copied into record, which
      // the result is read from below.
      record.frames = reported.run.frames;
      record.loudness_applied = reported.run.loudness_applied;
      record.loudness = reported.run.loudness;
      return status;
    };
    result.status =
        run_with_report(run.report_path, {files.input_path, output_path}, voice, reported_run);
  }
  if (result.status != EXIT_OK) result.reason = voice.last_line();
  result.frames = record.frames;
  result.has_loudness = record.loudness_applied;
  result.loudness = record.loudness;
  result.warnings = voice.warnings();
  return result;
}

}  // namespace zelmar::lib
