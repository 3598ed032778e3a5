#include "engine/run_on_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "engine/format_run.h"
#include "engine/run_blocks.h"
#include "engine/messages.h"
#include "io/posix_file.h"
#include "io/standard_streams.h"
#include "io/temp_files.h"

namespace zelmar {
namespace {

// Opens the input: standard input for "-", else the named regular file. Returns EXIT_OK, or the
// exit code after the failure's line.
int open_input(const char* input_path, FileHandle& input, RunVoice& voice) {
  if (!names_standard_stream(input_path)) {
    input = open_input_file(input_path);
    if (input.is_open()) return EXIT_OK;
    voice.say(RunText::account, "Input file '%s' could not be opened\n", input_path);
    return EXIT_INPUT_FAILED;
  }
  switch (open_standard_input(input)) {
    case StandardInput::ready:
      return EXIT_OK;
    case StandardInput::unusable:
      voice.say(RunText::account,
                "Input file '-' could not be opened: standard input is closed or a terminal\n");
      return EXIT_INPUT_FAILED;
    case StandardInput::read_failed:
      report_read_error(voice);
      return EXIT_INPUT_FAILED;
    case StandardInput::spool_failed:
      break;
  }
  const int error = errno;
  voice.say(RunText::aside, "Could not copy standard input to a temporary file in %s: %s\n",
            temporary_folder().c_str(), std::strerror(error));
  return EXIT_WRITE_FAILED;
}

OutputChoice output_choice(const char* output_path, const OutputRequest& request) {
  if (request.format != nullptr) return {OutputKind::writable, *request.format};
  // No extension to go by: what a .wav output gets.
  if (names_standard_stream(output_path)) return {OutputKind::writable, OutputFormat::wav};
  return output_format_for_name(output_path);
}

// The exact path between two open files: the block loop with its progress text.
struct ExactRun {
  int input_fd;
  int64_t input_length;
  const BlockSettings& settings;
  RunOptions options;
  RunVoice& voice;

  int into(int output_fd) {
    RunEnds ends = file_ends(input_fd, input_length, output_fd, &voice);
    return run_blocks(ends, settings, options);
  }
};

// The exact path into standard output: the output is made whole in a temporary file (the
// processing seeks back over it), then copied.
int run_into_descriptor(ExactRun& run, int output_fd) {
  StagedOutput output;
  if (!output.prepare_descriptor(output_fd)) {
    report_temporary_failure(run.voice);
    return EXIT_WRITE_FAILED;
  }
  const int result = run.into(output.fd());
  if (result != EXIT_OK) return result;
  RunRecord* record = run.options.record;
  if (record != nullptr) record->processed_output = duplicate_handle(output.fd());
  if (!output.commit()) {
    // A reader that went away (`| head`) is no fault to report.
    if (errno != EPIPE) report_write_error(run.voice);
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

// The exact path into a named file. A regular file is made under no name and put in place when
// complete, so that a run that fails or is stopped leaves what the name held before; a device or a
// pipe is written directly, as nothing can be put in its place.
int run_into_file(ExactRun& run, const char* output_path) {
  struct stat info {};
  if (stat(output_path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    FileHandle output = open_output_file(output_path);
    if (!output.is_open()) {
      report_output_not_opened(run.voice, output_path);
      return EXIT_OUTPUT_FAILED;
    }
    return run.into(output.fd());
  }
  StagedOutput output;
  if (!output.prepare(output_path)) {
    report_output_not_opened(run.voice, output_path);
    return EXIT_OUTPUT_FAILED;
  }
  const int result = run.into(output.fd());
  if (result != EXIT_OK) return result;
  if (!output.commit()) {
    const int error = errno;
    run.voice.say(RunText::account, "Output file '%s' could not be put in place: %s\n",
                  output_path, std::strerror(error));
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

}  // namespace

namespace {

// Refuses an input whose name promises another format than its content, and an M4A output on
// standard output. Returns EXIT_OK or the exit code after the refusal's line.
int refuse_plan(const FormatPlan& plan, bool to_standard_output, RunVoice& voice) {
  if (plan.promised_format != nullptr) {
    voice.say(RunText::aside, "Input file '%s' is named as %s audio, but its content is %s\n",
              plan.input_path, plan.promised_format, plan.actual_content.c_str());
    return EXIT_INPUT_FAILED;
  }
  if (to_standard_output && plan.output.kind == OutputKind::writable &&
      is_m4a_format(plan.output.format)) {
    voice.say(RunText::aside,
              "Output file '-' cannot be M4A, which needs a seekable file: name an output file "
              "instead\n");
    return EXIT_OUTPUT_FAILED;
  }
  return EXIT_OK;
}

void record_names(RunRecord& record, const FormatPlan& plan, const FileHandle& input) {
  record.input_path = plan.input_path;
  record.output_path = plan.output_path;
  record.samples = plan.samples;
  record.frames = plan.samples.bytes / 4;
  // Standard input has no name to read it by again.
  if (names_standard_stream(plan.input_path)) record.processed_input = duplicate_handle(input.fd());
}

}  // namespace

int run_on_files(const RunFiles& files, const BlockSettings& settings, const OutputRequest& request,
               RunRecord* record, RunVoice& voice) {
  FileHandle input;
  const int opened = open_input(files.input_path, input, voice);
  if (opened != EXIT_OK) return opened;
  const PlannedInput planned{input.fd(), files.input_path, seek_file(input.fd(), 0, SEEK_END)};
  if (planned.length < 0 || seek_file(input.fd(), 0, SEEK_SET) != 0) {
    voice.say(RunText::account, "Input file '%s' could not be opened\n", files.input_path);
    return EXIT_INPUT_FAILED;
  }
  const char* output_path = files.output_path;
  if (output_path == nullptr) {
    output_path = kDefaultOutputPath;
    voice.say(RunText::account, "saving file as: %s\n", output_path);
  }
  const bool to_standard_output =
      names_standard_stream(output_path) && request.standard_output_fd >= 0;
  if (!to_standard_output && is_same_file(input.fd(), output_path)) {
    voice.say(RunText::account, "Output file '%s' is the input file\n", output_path);
    return EXIT_OUTPUT_FAILED;
  }
  FormatPlan plan =
      plan_formats(planned, output_path, output_choice(output_path, request), request);
  const int refused = refuse_plan(plan, to_standard_output, voice);
  if (refused != EXIT_OK) return refused;
  if (to_standard_output) plan.output_fd = request.standard_output_fd;
  if (record != nullptr) record_names(*record, plan, input);
  if (!plan.exact_only) return run_with_formats(plan, input.fd(), settings, record, voice);
  RunOptions options;
  // A record without the sound wants only the figures.
  options.record = record != nullptr && record->keep_sound ? record : nullptr;
  options.threads = request.threads;
  options.lower_priority = request.lower_priority;
  ExactRun run{input.fd(), planned.length, settings, options, voice};
  return to_standard_output ? run_into_descriptor(run, plan.output_fd)
                            : run_into_file(run, output_path);
}

}  // namespace zelmar
