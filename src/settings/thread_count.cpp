/*
 * Parses a user's thread count and counts the cores in this process's affinity mask, falling back
 * to 1 on failure.
 */
#include "settings/thread_count.h"

#include <sched.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

namespace zelmar {

bool read_thread_count(const char* text, int& count) {
  // Rejects an empty text, a sign and leading white space, all of which strtol would otherwise
  // accept.
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  // Trailing text ("4x"), 0 and counts above kMostThreads are refused; count is left unchanged
  // whenever false is returned.
  if (errno != 0 || *end != '\0' || value < 1 || value > kMostThreads) return false;
  count = static_cast<int>(value);
  return true;
}

int available_cores() {
  cpu_set_t cores;
  CPU_ZERO(&cores);
  if (sched_getaffinity(0, sizeof cores, &cores) != 0) return 1;
  return std::max(CPU_COUNT(&cores), 1);
}

}  // namespace zelmar
