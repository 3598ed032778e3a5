// zelmar2: two-band dynamics processor with automatic equalizer for 16-bit stereo sound files.
#include <cstdio>
#include <exception>
#include <new>

#include "cli/command_line.h"
#include "cli/companion_handover.h"
#include "common/status_codes.h"

int main(int argc, char** argv) {
  if (const zelmar::Companion* companion = zelmar::companion_asked(argc, argv)) {
    return zelmar::hand_over_to_companion(*companion, argv);
  }
  try {
    return zelmar::run_command_line(argc, argv);
  } catch (const std::bad_alloc&) {
    // Memory ran out where no buffer of the run was being made (transform scratch, a record):
    // still the shortage the exit code means, said as the run says it.
    std::printf("Not enough memory for the processing buffers\n");
    return zelmar::EXIT_OUT_OF_MEMORY;
  } catch (const std::exception& error) {
    std::printf("Internal error: %s\n", error.what());
    return zelmar::EXIT_INTERNAL_ERROR;
  }
}
