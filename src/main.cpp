// zelmar2: two-band dynamics processor with automatic equalizer for 16-bit stereo sound files.
#include <cstdio>
#include <exception>

#include "cli/command_line.h"
#include "common/status_codes.h"
#include "cli/report_handover.h"
#include "cli/studio_handover.h"

int main(int argc, char** argv) {
  if (zelmar::studio_asked(argc, argv)) return zelmar::hand_over_to_studio_program(argv);
  if (zelmar::report_asked(argc, argv)) return zelmar::hand_over_to_report_program(argv);
  try {
    return zelmar::run_command_line(argc, argv);
  } catch (const std::exception& error) {
    std::printf("Internal error: %s\n", error.what());
    return zelmar::EXIT_INTERNAL_ERROR;
  }
}
