#include "lib/file_run.h"

#include "engine/run_stream.h"
#include "engine/run_threads.h"

namespace zelmar::lib {

int run_file(const FileRun& run, const char* input_path, const char* output_path,
             RunRecord* record) {
  set_run_threads(run.threads > 0 ? run.threads : default_run_threads());
  OutputRequest request;
  if (run.output_format) request.format = &*run.output_format;
  request.standard_output_fd = run.standard_output_fd;
  request.loudness = run.loudness;
  request.every_frame = run.every_frame;
  return run_stream(input_path, output_path, run.settings, record, request);
}

}  // namespace zelmar::lib
