/*
 * Spots a request for the processing report and runs the companion program in this process's
 * place, with the arguments unchanged.
 */
#include "cli/report_handover.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/status_codes.h"
#include "io/posix_file.h"

namespace zelmar {

bool report_asked(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--report") == 0) return true;
  }
  return false;
}

int hand_over_to_report_program(char** argv) {
  std::string program = program_beside_self(kReportProgramName);
  if (program.empty()) program = kReportProgramName;
  // execv returns only when it fails, so the line below always reports a failed start, with errno
  // still giving its cause.
  execv(program.c_str(), argv);
  std::fprintf(stderr, "--report needs %s beside this program: %s: %s\n", kReportProgramName,
               program.c_str(), std::strerror(errno));
  return EXIT_USAGE;
}

}  // namespace zelmar
