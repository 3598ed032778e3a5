#include "lib/report_run.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <limits>
#include <optional>
#include <vector>

#include "common/status_codes.h"
#include "dsp/constants.h"
#include "dsp/precision.h"
#include "engine/run_threads.h"
#include "io/posix_file.h"
#include "io/standard_streams.h"
#include "io/temp_files.h"
#include "lib/record_series.h"
#include "report/report.h"
#include "report/report_html.h"
#include "report/report_json.h"
#include "report/sound_file.h"
#include "report/spectrum.h"

namespace zelmar::lib {
namespace {

// True when both names lead to the same file, existing or not.
bool same_file(const std::string& a, const std::string& b) {
  std::error_code error;
  if (std::filesystem::equivalent(a, b, error)) return true;
  const auto canonical_a = std::filesystem::weakly_canonical(a, error);
  if (error) return false;
  const auto canonical_b = std::filesystem::weakly_canonical(b, error);
  return !error && canonical_a == canonical_b;
}

// One line beside the run's account.
void complain(RunVoice& voice, const std::string& line) {
  voice.pass(RunText::aside, line + "\n");
}

// Where the report reads the sound the processing read and wrote (run_record.h).
report::SoundRegion sound_region(const std::string& name, const FileHandle& converted_file,
                                 const RunRecord& run) {
  report::SoundRegion region;
  region.path = name;
  // A file without a name (converted runs, standard streams) is read through its descriptor.
  region.fd = converted_file.is_open() ? converted_file.fd() : -1;
  region.byte_offset = run.samples.offset;
  region.byte_count = run.samples.bytes;
  region.float_samples = run.sample_type == SampleType::float32;
  region.sample_rate = wide(SAMPLE_RATE);
  return region;
}

// With a loudness stage, the sound as the stage wrote it (run_record.h): float frames from the
// start of a file without a name.
report::SoundRegion written_region(const RunRecord& run) {
  report::SoundRegion region;
  region.path = run.output_path;
  region.fd = run.written_output.fd();
  region.byte_count = std::max<int64_t>(0, seek_file(region.fd, 0, SEEK_END));
  region.float_samples = true;
  region.channels = run.written_channels;
  region.sample_rate = run.written_rate;
  return region;
}

// The report's note on a converted run: it measures what the exact processing saw, and the output
// as the loudness stage wrote it when there was one.
std::string measurement_note(const RunRecord& run) {
  if (!run.converted) return "";
  std::string note = "Measured on the sound as processed: ";
  if (run.decoded) {
    note += run.sample_type == SampleType::float32
                ? "the input decoded to float stereo 44,100 Hz, and "
                : "the input decoded to 16-bit stereo 44,100 Hz, and ";
  }
  if (run.written_output.is_open()) {
    note += "the output as the loudness stage wrote it (a lossy format's samples before they were "
            "encoded), the sound before the stage beside it.";
  } else {
    note += run.loudness_applied
                ? "the output before the loudness stage and before it was encoded."
                : "the output before it was encoded.";
  }
  return note;
}

// The loudness stage's figures (NaN for what the run did not ask for or could not measure).
report::LoudnessStageFigures loudness_stage_figures(const RunRecord& run) {
  const double none = std::numeric_limits<double>::quiet_NaN();
  const LoudnessOutcome& o = run.loudness;
  report::LoudnessStageFigures figures;
  figures.target_lufs = run.loudness_target.has_loudness ? run.loudness_target.loudness_lufs : none;
  figures.ceiling_dbtp = run.loudness_target.has_ceiling ? run.loudness_target.ceiling_dbtp : none;
  figures.gain_db = o.gain_db;
  figures.limited = o.limited;
  figures.deepest_limiting_db = o.deepest_limiting_db;
  figures.limited_percent = o.limited_percent;
  figures.output_lufs = o.output_lufs;
  figures.output_true_peak_dbtp = o.output_true_peak_dbtp;
  return figures;
}

// The report's view of a finished run: names, the sound to measure, the summary's lines, the
// equalizer's correction per band and the gain reduction of each band and channel per half
// block. Returns false and sets `error` when the sound of a converted run is not at hand.
bool report_input_from(const FileRunRecord& record, double processing_seconds,
                       report::ReportInput& input, std::string& error) {
  const RunRecord& run = record.run;
  if (run.converted && (!run.processed_input.is_open() || !run.processed_output.is_open())) {
    error = "the processed sound was not kept open for measuring";
    return false;
  }
  input.input_name = run.input_path;
  input.output_name = run.output_path;
  input.input_sound = sound_region(run.input_path, run.processed_input, run);
  input.output_sound = sound_region(run.output_path, run.processed_output, run);
  if (run.written_output.is_open()) {
    input.has_before_stage_sound = true;
    input.before_stage_sound = input.output_sound;
    input.output_sound = written_region(run);
  }
  input.measurement_note = measurement_note(run);
  for (const SummaryLine& line : settings_summary_lines(record.settings, record.extras)) {
    input.settings.push_back({line.name, line.value});
  }
  const int64_t frame_bytes = 2 * sample_bytes(run.sample_type);
  input.duration_seconds = static_cast<double>(input.input_sound.byte_count / frame_bytes) /
                           input.input_sound.sample_rate;
  input.processing_seconds = processing_seconds;
  input.crossover_hz = split_frequency_hz(record.extras.split_setting);
  if (!run.eq_curve.empty()) input.eq_correction = eq_correction(run.eq_curve);
  input.gain_interval_seconds = HALF_BLOCK_FRAMES / wide(SAMPLE_RATE);
  input.gain_reduction = gain_reduction(run.deepest_gains);
  input.has_loudness_stage = run.loudness_applied;
  if (run.loudness_applied) input.loudness_stage = loudness_stage_figures(run);
  return true;
}

}  // namespace

int run_with_report(const std::string& report_path, const std::vector<std::string>& sound_names,
                    RunVoice& voice, const std::function<int(FileRunRecord&)>& run) {
  const std::optional<report::ReportFormat> format = report::report_format_for(report_path);
  if (!format) {
    complain(voice, "Report file '" + report_path + "' must end in .html or .json");
    return EXIT_USAGE;
  }
  for (const std::string& other : sound_names) {
    if (names_standard_stream(other.c_str())) continue;
    if (same_file(report_path, other)) {
      complain(voice,
               "Report file '" + report_path + "' is '" + other + "', a sound file of this run");
      return EXIT_OUTPUT_FAILED;
    }
  }
  // Written beside its name and put in place only when complete (temp_files.h); preparing it
  // now shows that the name can take the report before anything is processed.
  StagedOutput report_file;
  if (!report_file.prepare(report_path.c_str())) {
    complain(voice,
             "Report file '" + report_path + "' could not be opened: " + std::strerror(errno));
    return EXIT_OUTPUT_FAILED;
  }

  FileRunRecord record;
  const auto start = std::chrono::steady_clock::now();
  const int result = run(record);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  if (result != EXIT_OK || !record.run.completed) return result;

  report::ReportInput input;
  report::ReportMeasurements measurements;
  std::string error;
  if (!report_input_from(record, elapsed.count(), input, error) ||
      !report::measure_sounds(input, measurements, error,
                                run_thread_count(record.threads))) {
    complain(voice, "Report file '" + report_path + "' not written: " + error);
    return EXIT_WRITE_FAILED;
  }
  voice.pass(RunText::aside, report::loudness_line("in:", measurements.input_loudness) + "\n" +
                                 report::loudness_line("out:", measurements.output_loudness) +
                                 "\n");
  const std::string content = *format == report::ReportFormat::html
                                  ? report::report_html(input, measurements)
                                  : report::report_json(input, measurements);
  if (!write_fully(report_file.fd(), content.data(), content.size()) || !report_file.commit()) {
    complain(voice,
             "Report file '" + report_path + "' could not be written: " + std::strerror(errno));
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

}  // namespace zelmar::lib
