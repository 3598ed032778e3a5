#include "engine/run_stream.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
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
int open_input(const char* input_path, FileHandle& input) {
  if (!names_standard_stream(input_path)) {
    input = open_input_file(input_path);
    if (input.is_open()) return EXIT_OK;
    std::printf("Input file '%s' could not be opened\n", input_path);
    return EXIT_INPUT_FAILED;
  }
  switch (open_standard_input(input)) {
    case StandardInput::ready:
      return EXIT_OK;
    case StandardInput::unusable:
      std::printf("Input file '-' could not be opened: standard input is closed or a terminal\n");
      return EXIT_INPUT_FAILED;
    case StandardInput::read_failed:
      report_read_error();
      return EXIT_INPUT_FAILED;
    case StandardInput::spool_failed:
      break;
  }
  std::fprintf(stderr, "Could not copy standard input to a temporary file in %s: %s\n",
               temporary_folder().c_str(), std::strerror(errno));
  return EXIT_WRITE_FAILED;
}

OutputChoice output_choice(const char* output_path, const OutputRequest& request) {
  if (request.format != nullptr) return {OutputKind::writable, *request.format};
  // No extension to go by: what a .wav output gets.
  if (names_standard_stream(output_path)) return {OutputKind::writable, OutputFormat::wav};
  return output_format_for_name(output_path);
}

// The exact path into standard output: the output is made whole in a temporary file (the
// processing seeks back over it), then copied.
int run_into_descriptor(int input_fd, int64_t input_length, int output_fd,
                        const BlockSettings& settings, const RunOptions& options) {
  StagedOutput output;
  if (!output.prepare_descriptor(output_fd)) {
    std::fprintf(stderr, "Could not create a temporary file in %s: %s\n",
                 temporary_folder().c_str(), std::strerror(errno));
    return EXIT_WRITE_FAILED;
  }
  const int result = run_open_stream(input_fd, input_length, output.fd(), settings, options);
  if (result != EXIT_OK) return result;
  if (options.record != nullptr) options.record->processed_output = duplicate_handle(output.fd());
  if (!output.commit()) {
    // A reader that went away (`| head`) is no fault to report.
    if (errno != EPIPE) report_write_error();
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

// The exact path into a named file. A regular file is made under no name and put in place when
// complete, so that a run that fails or is stopped leaves what the name held before; a device or a
// pipe is written directly, as nothing can be put in its place.
int run_into_file(int input_fd, int64_t input_length, const char* output_path,
                  const BlockSettings& settings, const RunOptions& options) {
  struct stat info {};
  if (stat(output_path, &info) == 0 && !S_ISREG(info.st_mode) && !S_ISDIR(info.st_mode)) {
    FileHandle output = open_output_file(output_path);
    if (!output.is_open()) {
      report_output_not_opened(output_path);
      return EXIT_OUTPUT_FAILED;
    }
    return run_open_stream(input_fd, input_length, output.fd(), settings, options);
  }
  StagedOutput output;
  if (!output.prepare(output_path)) {
    report_output_not_opened(output_path);
    return EXIT_OUTPUT_FAILED;
  }
  const int result = run_open_stream(input_fd, input_length, output.fd(), settings, options);
  if (result != EXIT_OK) return result;
  if (!output.commit()) {
    std::printf("Output file '%s' could not be put in place: %s\n", output_path,
                std::strerror(errno));
    return EXIT_WRITE_FAILED;
  }
  return EXIT_OK;
}

}  // namespace

int run_stream(const char* input_path, const char* output_path, const BlockSettings& settings,
               RunRecord* record, const OutputRequest& request) {
  FileHandle input;
  const int opened = open_input(input_path, input);
  if (opened != EXIT_OK) return opened;
  const int64_t input_length = seek_file(input.fd(), 0, SEEK_END);
  if (input_length < 0 || seek_file(input.fd(), 0, SEEK_SET) != 0) {
    std::printf("Input file '%s' could not be opened\n", input_path);
    return EXIT_INPUT_FAILED;
  }
  if (output_path == nullptr) {
    output_path = kDefaultOutputPath;
    std::printf("saving file as: %s\n", output_path);
  }
  const bool to_standard_output =
      names_standard_stream(output_path) && request.standard_output_fd >= 0;
  if (!to_standard_output && is_same_file(input.fd(), output_path)) {
    std::printf("Output file '%s' is the input file\n", output_path);
    return EXIT_OUTPUT_FAILED;
  }
  FormatPlan plan = plan_formats(input.fd(), input_path, input_length, output_path,
                                 output_choice(output_path, request), request.loudness,
                                 request.every_frame);
  if (plan.promised_format != nullptr) {
    std::fprintf(stderr, "Input file '%s' is named as %s audio, but its content is %s\n",
                 input_path, plan.promised_format, plan.actual_content.c_str());
    return EXIT_INPUT_FAILED;
  }
  if (to_standard_output) {
    if (plan.output.kind == OutputKind::writable && is_m4a_format(plan.output.format)) {
      std::fprintf(stderr,
                   "Output file '-' cannot be M4A, which needs a seekable file: name an output "
                   "file instead\n");
      return EXIT_OUTPUT_FAILED;
    }
    plan.output_fd = request.standard_output_fd;
  }
  plan.name_dropped_tags = request.name_dropped_tags;
  plan.replaygain = request.replaygain;
  plan.threads = request.threads;
  if (record != nullptr) {
    record->input_path = input_path;
    record->output_path = output_path;
    record->samples = plan.samples;
    // Standard input has no name to read it by again.
    if (names_standard_stream(input_path)) record->processed_input = duplicate_handle(input.fd());
  }
  if (!plan.exact_only) return run_with_formats(plan, input.fd(), settings, record);
  RunOptions options;
  options.record = record;
  options.threads = request.threads;
  if (to_standard_output) {
    return run_into_descriptor(input.fd(), input_length, plan.output_fd, settings, options);
  }
  return run_into_file(input.fd(), input_length, output_path, settings, options);
}

int run_open_stream(int input_fd, int64_t input_length, int output_fd,
                    const BlockSettings& settings, RunOptions options) {
  RunEnds ends = file_ends(input_fd, input_length, output_fd);
  options.lower_priority = true;
  return run_blocks(ends, settings, options);
}

}  // namespace zelmar
