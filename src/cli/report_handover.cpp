#include "cli/report_handover.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "cli/exit_codes.h"

namespace zelmar {

bool report_asked(int argc, const char* const* argv) {
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--report") == 0) return true;
  }
  return false;
}

int hand_over_to_report_program(char** argv) {
  std::string self(4096, '\0');
  const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
  std::string program = kReportProgramName;
  if (length > 0) {
    self.resize(static_cast<size_t>(length));
    program = self.substr(0, self.find_last_of('/') + 1) + kReportProgramName;
  }
  execv(program.c_str(), argv);
  std::fprintf(stderr, "--report needs %s beside this program: %s: %s\n", kReportProgramName,
               program.c_str(), std::strerror(errno));
  return EXIT_USAGE;
}

}  // namespace zelmar
