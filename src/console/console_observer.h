// The program's console: what a run says, printed as the program prints it (a front end's
// observer, engine/run_observer.h).
#pragma once

#include <cstdio>
#include <string_view>

#include "lib/file_run.h"

namespace zelmar {

// Prints a run's account on standard output, or on standard error when the sound itself goes to
// standard output, and its asides on standard error; each piece is on its way at once, so that
// the two streams keep their order on a terminal. The codec helper's lines go straight to
// standard error.
class ConsoleObserver : public RunObserver {
 public:
  explicit ConsoleObserver(bool sound_on_standard_output = false)
      : account_(sound_on_standard_output ? stderr : stdout) {}

  void text(RunText where, std::string_view text) override;
  int helper_messages_fd() const override;

  // The stream the run's account goes to, for the front end's own lines around the run (the
  // banner, the settings' summary).
  std::FILE* account() const { return account_; }
  void print(std::string_view text) const;

 private:
  std::FILE* account_;
};

}  // namespace zelmar
