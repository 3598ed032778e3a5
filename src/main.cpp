// zelmar2: two-band dynamics processor with automatic equalizer for 16-bit stereo sound files.
#include <cstdio>
#include <exception>

#include "cli/command_line.h"
#include "cli/companion_handover.h"
#include "common/status_codes.h"

int main(int argc, char** argv) {
  if (const zelmar::Companion* companion = zelmar::companion_asked(argc, argv)) {
    return zelmar::hand_over_to_companion(*companion, argv);
  }
  try {
    return zelmar::run_command_line(argc, argv);
  } catch (const std::exception& error) {
    std::printf("Internal error: %s\n", error.what());
    return zelmar::EXIT_INTERNAL_ERROR;
  }
}
