#include "settings/thread_count.h"

#include <cerrno>
#include <cstdlib>

namespace zelmar {

bool read_thread_count(const char* text, int& count) {
  if (text[0] < '0' || text[0] > '9') return false;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || *end != '\0' || value < 1 || value > kMostThreads) return false;
  count = static_cast<int>(value);
  return true;
}

}  // namespace zelmar
