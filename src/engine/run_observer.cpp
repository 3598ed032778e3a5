#include "engine/run_observer.h"

#include <cstdarg>
#include <cstdio>

namespace zelmar {
namespace {

// How much of the end of a run's text is kept for its last line.
constexpr size_t kKeptTextBytes = 4096;

// What a terminal shows of a piece of console text: the part after its last carriage return
// with text in it (a progress counter rewrites its line), without blanks at its ends.
std::string shown_part(const std::string& piece) {
  size_t end = piece.size();
  while (end > 0) {
    while (end > 0 && (piece[end - 1] == '\r' || piece[end - 1] == ' ')) --end;
    const size_t start = piece.rfind('\r', end == 0 ? 0 : end - 1);
    size_t begin = start == std::string::npos || end == 0 ? 0 : start + 1;
    while (begin < end && piece[begin] == ' ') ++begin;
    if (end > begin) return piece.substr(begin, end - begin);
    if (start == std::string::npos) break;
    end = start;
  }
  return "";
}

}  // namespace

void RunVoice::say(RunText where, const char* format, ...) {
  char line[1024];
  va_list arguments;
  va_start(arguments, format);
  const int length = std::vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  if (length < 0) return;
  if (static_cast<size_t>(length) < sizeof line) {
    pass(where, std::string_view(line, static_cast<size_t>(length)));
    return;
  }
  // Longer than the buffer (long file names): formatted again at its size.
  std::string text(static_cast<size_t>(length) + 1, '\0');
  va_start(arguments, format);
  std::vsnprintf(text.data(), text.size(), format, arguments);
  va_end(arguments);
  text.pop_back();
  pass(where, text);
}

void RunVoice::pass(RunText where, std::string_view text) {
  if (text.empty()) return;
  constexpr std::string_view kWarning = "warning: ";
  for (size_t start = 0; start < text.size();) {
    size_t end = text.find('\n', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view line = text.substr(start, end - start);
    if (line.substr(0, kWarning.size()) == kWarning) warnings_.emplace_back(line);
    start = end + 1;
  }
  tail_.append(text);
  if (tail_.size() > 2 * kKeptTextBytes) tail_.erase(0, tail_.size() - kKeptTextBytes);
  if (observer_ != nullptr) observer_->text(where, text);
}

std::string RunVoice::last_line() const { return last_console_line(tail_); }

std::string last_console_line(const std::string& text) {
  // A progress line left without its line break is no message: whole lines come first.
  size_t end = text.rfind('\n');
  while (end != std::string::npos) {
    const size_t start = end == 0 ? std::string::npos : text.rfind('\n', end - 1);
    const size_t begin = start == std::string::npos ? 0 : start + 1;
    const std::string line = shown_part(text.substr(begin, end - begin));
    if (!line.empty()) return line;
    if (start == std::string::npos) break;
    end = start;
  }
  return shown_part(text.substr(text.rfind('\n') == std::string::npos ? 0 : text.rfind('\n') + 1));
}

}  // namespace zelmar
