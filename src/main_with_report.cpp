// zelmar2-report: zelmar2 with the processing report ("--report FILE"); zelmar2 hands such
// command lines over to it (cli/companion_handover.h).
#include <cstdio>
#include <exception>
#include <new>

#include "cli/command_line.h"
#include "common/status_codes.h"
#include "lib/report_run.h"

int main(int argc, char** argv) {
  try {
    return zelmar::run_command_line(argc, argv, &zelmar::lib::run_with_report);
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
