// "--output-format EXT": the output's format named on the command line rather than by the output
// name's extension; the one way to choose a format for a sound written to standard output ("-").
// Like --report it may stand anywhere after the program's name and is taken out of the arguments
// before their positions are counted.
#pragma once

#include <vector>

#include "codec/output_format.h"

namespace zelmar {

constexpr const char* kOutputFormatOption = "--output-format";

struct OutputFormatOption {
  bool given = false;
  OutputFormat format = OutputFormat::wav;
};

// Copies `argv` (argv[0] included) into `rest` without "--output-format EXT", and EXT's format
// into `option`. EXT is one of the writable extensions (output_format.h), in any case, with or
// without a leading dot. Returns EXIT_OK; EXIT_USAGE after one line on standard error when EXT is
// missing, names no format that can be written, or the option is given twice.
int take_output_format_option(int argc, const char* const* argv, std::vector<const char*>& rest,
                              OutputFormatOption& option);

}  // namespace zelmar
