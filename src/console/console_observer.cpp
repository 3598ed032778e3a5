/*
 * Writes a run's text to the account stream or standard error. text() flushes each piece; print()
 * does not.
 */
#include "console/console_observer.h"

#include <unistd.h>

namespace zelmar {

void ConsoleObserver::text(RunText where, std::string_view text) {
  std::FILE* stream = where == RunText::account ? account_ : stderr;
  std::fwrite(text.data(), 1, text.size(), stream);
  std::fflush(stream);
}

int ConsoleObserver::helper_messages_fd() const { return STDERR_FILENO; }

void ConsoleObserver::print(std::string_view text) const {
  // Unlike text(), no flush follows this write.
  std::fwrite(text.data(), 1, text.size(), account_);
}

}  // namespace zelmar
