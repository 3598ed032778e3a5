/*
 * Finds the companion an argument asks for and replaces the running process with it.
 * companion_asked checks every argument for the studio's option before the report's, so a command
 * line holding both goes to the studio. hand_over_to_companion tries the program beside itself
 * first, then the bare file name, which execv takes relative to the working directory. It returns
 * only if execv fails.
 */
#include "cli/companion_handover.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/status_codes.h"
#include "io/posix_file.h"

namespace zelmar {

const Companion* companion_asked(int argc, const char* const* argv) {
  for (const Companion* companion : {&kStudioCompanion, &kReportCompanion}) {
    for (int i = 1; i < argc; ++i) {
      if (std::strcmp(argv[i], companion->option) == 0) return companion;
    }
  }
  return nullptr;
}

int hand_over_to_companion(const Companion& companion, char** argv) {
  std::string program = program_beside_self(companion.program);
  if (program.empty()) program = companion.program;
  execv(program.c_str(), argv);
  std::fprintf(stderr, "%s needs %s beside this program: %s: %s\n", companion.option,
               companion.program, program.c_str(), std::strerror(errno));
  return EXIT_USAGE;
}

}  // namespace zelmar
