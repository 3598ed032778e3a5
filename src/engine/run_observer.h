// What a run tells whoever runs it, as it goes: progress and lines of text, handed to an observer
// that the caller passes. The run itself prints nothing; the front end's observer decides where
// each piece goes (the program: its standard output and error, as it always printed them).
#pragma once

#include <sys/types.h>

#include <string>
#include <string_view>
#include <vector>

namespace zelmar {

// Which of the program's two streams a piece of a run's text belongs to.
enum class RunText {
  account,  // the run's own account: banner, summary, progress, most failures (standard output)
  aside,    // notes and failures beside it: conversions, what was written (standard error)
};

// The caller's side of a run. Every call comes in the run's order, one at a time, though not
// always from the thread that started the run.
class RunObserver {
 public:
  virtual ~RunObserver() = default;
  // A piece of text, exactly as the program prints it: a line with its break, a progress counter
  // that rewrites its line with a carriage return, or, rarely, a line without its break.
  virtual void text(RunText where, std::string_view text) = 0;
  // Where the codec helper (a process of its own) writes its lines: a descriptor it inherits, so
  // that they keep their place among the run's. -1: the run collects them and hands them to
  // text() as asides when the helper ends.
  virtual int helper_messages_fd() const { return -1; }
  // True once the caller wants the run to end: it stops at its next half block, having put no
  // output in place, with EXIT_WRITE_FAILED. Asked often, so it must be quick.
  virtual bool stop_requested() const { return false; }
  // A codec helper the run started, until it has ended: a caller that wants the run to stop at
  // once may end it (SIGKILL), and the run then fails at the step that waited for it.
  virtual void helper_started(pid_t /*helper*/) {}
  virtual void helper_ended(pid_t /*helper*/) {}
};

// A run's voice: its text to the observer (if any), the last line said, which is the reason a
// failed run gives, and the warnings said.
class RunVoice {
 public:
  explicit RunVoice(RunObserver* observer = nullptr) : observer_(observer) {}

  // printf-like: the text formatted, then handed on.
  void say(RunText where, const char* format, ...) __attribute__((format(printf, 3, 4)));
  // Text as it is, several lines at once too.
  void pass(RunText where, std::string_view text);

  int helper_messages_fd() const {
    return observer_ != nullptr ? observer_->helper_messages_fd() : -1;
  }
  bool stop_requested() const { return observer_ != nullptr && observer_->stop_requested(); }
  void helper_started(pid_t helper) {
    if (observer_ != nullptr) observer_->helper_started(helper);
  }
  void helper_ended(pid_t helper) {
    if (observer_ != nullptr) observer_->helper_ended(helper);
  }
  // The last line said with anything in it (last_console_line), the reason of a failure.
  std::string last_line() const;
  // The lines said that start with "warning: ", without their breaks.
  const std::vector<std::string>& warnings() const { return warnings_; }

 private:
  RunObserver* observer_;
  std::string tail_;  // the end of everything said, enough for its last lines
  std::vector<std::string> warnings_;
};

// What a piece of console text says last: its last whole line with anything in it, as a terminal
// shows it (the part after a carriage return, with which a progress counter rewrites its line);
// a progress line without its line break only when there is no whole line.
std::string last_console_line(const std::string& text);

}  // namespace zelmar
