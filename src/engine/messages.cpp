#include "engine/messages.h"

#include <cstdio>

namespace zelmar {

void report_write_error() {
  std::printf("Error writing to output file");
  std::fflush(stdout);
}

void report_read_error() {
  std::printf("Error reading input file\n");
  std::fflush(stdout);
}

void report_output_not_opened(const char* output_path) {
  std::printf("Output file '%s' could not be opened\n", output_path);
}

void report_no_memory() {
  std::printf("Not enough memory for the processing buffers\n");
  std::fflush(stdout);
}

}  // namespace zelmar
