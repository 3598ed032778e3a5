/*
 * Spots --studio and runs the studio companion in this process's place with argv unchanged;
 * control comes back only if that start fails.
 */
#include "cli/studio_handover.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/status_codes.h"
#include "io/posix_file.h"

namespace zelmar {

bool studio_asked(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--studio") == 0) return true;
  }
  return false;
}

int hand_over_to_studio_program(char** argv) {
  const std::string program = program_beside_self(kStudioProgramName);
  // An empty lookup falls back to the bare name, which execv does not search PATH for.
  execv(program.empty() ? kStudioProgramName : program.c_str(), argv);
  std::fprintf(stderr, "--studio needs %s beside this program: %s\n", kStudioProgramName,
               std::strerror(errno));
  return EXIT_USAGE;
}

}  // namespace zelmar
