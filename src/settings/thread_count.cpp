#include "settings/thread_count.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "common/status_codes.h"
#include "engine/run_threads.h"

namespace zelmar {
namespace {

// Digits only, 1 .. kMostThreads.
bool parse_count(const char* text, int& count) {
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > kMostThreads) return false;
  count = static_cast<int>(value);
  return true;
}

}  // namespace

int take_threads_option(int argc, const char* const* argv, std::vector<const char*>& rest,
                        ThreadsOption& option) {
  rest.clear();
  option = {};
  for (int i = 0; i < argc; ++i) {
    if (i == 0 || std::strcmp(argv[i], kThreadsOption) != 0) {
      rest.push_back(argv[i]);
      continue;
    }
    if (option.given) {
      std::fprintf(stderr, "%s is given twice\n", kThreadsOption);
      return EXIT_USAGE;
    }
    if (i + 1 >= argc || !parse_count(argv[i + 1], option.count)) {
      std::fprintf(stderr, "%s needs a whole number of threads from 1 to %d\n", kThreadsOption,
                   kMostThreads);
      return EXIT_USAGE;
    }
    ++i;
    option.given = true;
  }
  return EXIT_OK;
}

}  // namespace zelmar
