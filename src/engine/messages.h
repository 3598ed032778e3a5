// The run's failure messages, each one line of the run's account (engine/run_observer.h).
#pragma once

#include "engine/run_observer.h"

namespace zelmar {

// "Error writing to output file", deliberately without a line break: the recorded console text
// ends with it.
void report_write_error(RunVoice& voice);

// "Error reading input file".
void report_read_error(RunVoice& voice);

// "Output file '<path>' could not be opened".
void report_output_not_opened(RunVoice& voice, const char* output_path);

// "Not enough memory for the processing buffers".
void report_no_memory(RunVoice& voice);

// "Could not create a temporary file in <folder>: <errno's text>", beside the account.
void report_temporary_failure(RunVoice& voice);

}  // namespace zelmar
