// The program's exit codes, named for what they mean. A shell sees them modulo 256: 0, 255, 254,
// 253 and 252. Two meanings share -3 and two share -4, as the recorded runs require.
#pragma once

namespace zelmar {

constexpr int EXIT_OK = 0;                 // a complete run, or -h / --help / --version answered
constexpr int EXIT_INPUT_FAILED = -1;      // the input was not opened, or a read failed
constexpr int EXIT_OUTPUT_FAILED = -2;     // the output was not opened, or it is the input itself
constexpr int EXIT_WRITE_FAILED = -3;      // a write to the output failed
constexpr int EXIT_USAGE = -3;             // usage text shown, or the command line was refused
constexpr int EXIT_OUT_OF_MEMORY = -4;     // a processing buffer could not be allocated
constexpr int EXIT_INTERNAL_ERROR = -4;    // an unexpected exception reached main

}  // namespace zelmar
