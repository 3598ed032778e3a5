// A file processed into another as the program does it, in a child process of the caller.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <string_view>

#include "lib/file_run.h"

namespace zelmar::lib {

// What a caller may follow of a run while it goes on (both may be empty).
struct FileRunWatch {
  std::function<void(pid_t child)> started;  // the child's process id, once it is started
  // Each piece of the run's console text as it comes (progress lines end in carriage returns).
  std::function<void(std::string_view text)> console;
};

// Runs run_file (with a report asked for, run_with_report around it) on the two files in a child
// process, whose console text is kept from the caller's streams; the companion programs are looked for in
// `program_folder` when they are not beside the calling program. Returns the run's exit code;
// `message` receives the last line of its console text when it failed.
int run_file_in_child(const FileRun& run, const char* input_path, const char* output_path,
                      const std::string& program_folder, std::string& message,
                      const FileRunWatch& watch = {});

}  // namespace zelmar::lib
