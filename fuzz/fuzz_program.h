// The fuzz targets that run the whole program: one run, and the checks every run must pass.
#pragma once

#include <string>
#include <vector>

namespace zelmar_fuzz {

// Runs the whole program (run_command_line) with `arguments`, argv[0] included.
int run_program(const std::vector<std::string>& arguments);

// After a successful run: fails unless the file at `output_path` has the length of `input` and
// the same first and last min(512, length) bytes.
void check_output(const std::string& input, const std::string& output_path);

// Fails unless the file at `input_path` still holds exactly `input` (the run left it alone).
void check_input_untouched(const std::string& input, const std::string& input_path);

}  // namespace zelmar_fuzz
