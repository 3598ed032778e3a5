// The program's exit codes, named for what they mean: the library's status codes
// (include/zelmar/zelmar.h), which are the one definition of their values. A shell sees them
// modulo 256: 0, 255, 254, 253 and 252. Two meanings share -3 and two share -4, as the recorded
// runs require; an unknown option shares -1 with the input's failures.
#pragma once

#include "zelmar/zelmar.h"

namespace zelmar {

constexpr int EXIT_OK = ZELMAR_OK;                        // a complete run, or -h / --help / --version
constexpr int EXIT_INPUT_FAILED = ZELMAR_ERROR_INPUT;     // the input was not opened, or a read failed
constexpr int EXIT_OUTPUT_FAILED = ZELMAR_ERROR_OUTPUT;   // the output was not opened, or is the input
constexpr int EXIT_WRITE_FAILED = ZELMAR_ERROR_WRITE;     // a write to the output failed
constexpr int EXIT_USAGE = ZELMAR_ERROR_SETTINGS;         // usage text shown, or the command line refused
constexpr int EXIT_OUT_OF_MEMORY = ZELMAR_ERROR_NO_MEMORY; // a processing buffer could not be allocated
constexpr int EXIT_UNKNOWN_OPTION = ZELMAR_ERROR_INPUT;  // a "--" word that is no option
constexpr int EXIT_INTERNAL_ERROR = ZELMAR_ERROR_INTERNAL; // an unexpected exception reached main

}  // namespace zelmar
