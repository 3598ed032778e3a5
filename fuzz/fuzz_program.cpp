/*
 * Runs the whole command-line program inside the fuzzing process and checks what each run left
 * behind. run_program turns the argument strings into a NULL-terminated argv, which points into
 * those strings and so is only valid during the call. check_output and check_input_untouched read
 * the files back whole and abort through fail at the first difference.
 */
#include "fuzz_program.h"

#include <algorithm>
#include <cstdio>

#include "cli/command_line.h"
#include "fuzz_support.h"

namespace zelmar_fuzz {
namespace {

// The bytes the program copies from the input over each end of the output.
constexpr size_t kEndCopyBytes = 512;

}  // namespace

int run_program(const std::vector<std::string>& arguments) {
  std::vector<const char*> argv;
  for (const std::string& argument : arguments) argv.push_back(argument.c_str());
  // The trailing null keeps argv[argc] null, as a real main receives it.
  argv.push_back(nullptr);
  const int result = zelmar::run_command_line(static_cast<int>(arguments.size()), argv.data());
  std::fflush(stdout);
  return result;
}

void check_output(const std::string& input, const std::string& output_path) {
  const std::string output = read_file(output_path);
  if (output.size() != input.size()) {
    fail("output has " + std::to_string(output.size()) + " bytes, input " +
         std::to_string(input.size()));
  }
  // With input under 512 bytes, both comparisons cover the whole file, e.g. 300 bytes compares
  // bytes 0..299 twice. The equal sizes checked above keep output.size() - end from wrapping.
  const size_t end = std::min(kEndCopyBytes, input.size());
  if (output.compare(0, end, input, 0, end) != 0) fail("output's first bytes differ from input's");
  if (output.compare(output.size() - end, end, input, input.size() - end, end) != 0) {
    fail("output's last bytes differ from input's");
  }
}

void check_input_untouched(const std::string& input, const std::string& input_path) {
  if (read_file(input_path) != input) fail("the run changed its input " + input_path);
}

}  // namespace zelmar_fuzz
